// zip_files_stdio.cpp: minizip's file functions through the C library, which takes UTF-8 names.
#include "kit/zip_files.h"

namespace kit {

void open_zip_file(const std::string& utf8_name, zip_file& file) {
    fill_fopen64_filefunc(&file.functions);
    file.name = utf8_name;
    file.opened_name = file.name.c_str();
}

}  // namespace kit
