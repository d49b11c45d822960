// vulkan_stand_in_wayland.cpp: a stand-in for the Vulkan loader, built as a module of its own
// and carried inside the game (screen_wayland.cpp loads it from memory). SDL 2.26 gives every
// Wayland window an EGL surface, which loads Mesa and LLVM, unless the window is a Vulkan
// window; a Vulkan window only needs a loader that names the two surface extensions. The game
// never makes a Vulkan instance: this answers SDL's one question and nothing else.
#include <cstdint>

namespace {

constexpr int32_t vk_success = 0;
constexpr int32_t vk_incomplete = 5;
constexpr int32_t vk_layer_not_present = -6;

struct extension_properties {
    char name[256];
    uint32_t version;
};

constexpr const char* extensions[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
constexpr uint32_t extension_count = 2;

bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

int32_t enumerate_instance_extensions(const char* layer, uint32_t* count,
                                      extension_properties* properties) {
    if (layer != nullptr) return vk_layer_not_present;
    if (properties == nullptr) {
        *count = extension_count;
        return vk_success;
    }
    const bool room_for_all = *count >= extension_count;
    const uint32_t given = room_for_all ? extension_count : *count;
    for (uint32_t i = 0; i < given; ++i) {
        uint32_t c = 0;
        for (; extensions[i][c] != '\0'; ++c) properties[i].name[c] = extensions[i][c];
        for (; c < sizeof properties[i].name; ++c) properties[i].name[c] = '\0';
        properties[i].version = 1;
    }
    *count = given;
    return room_for_all ? vk_success : vk_incomplete;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* vkGetInstanceProcAddr(void*,
                                                                              const char* name) {
    if (name != nullptr && same(name, "vkEnumerateInstanceExtensionProperties"))
        return reinterpret_cast<void*>(&enumerate_instance_extensions);
    return nullptr;
}
