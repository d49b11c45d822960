// The site's service worker: keeps every file of the site, so that after the first visit the
// game starts with no network. scripts/build-web writes the site's version (a hash of its files)
// into the cache's name; a new version replaces the old cache once it is installed.
const cacheName = 'velmora-@SITE_VERSION@';
const files = ['./', 'index.html', 'messages.js', 'pointer.js', 'world.js', 'world_map.js',
               'loading.js', 'fflate.min.js',
               'velmora.js', 'velmora.wasm', 'velmora-font.ttf', 'manifest.webmanifest',
               'icon-192.png', 'icon-512.png', 'icon-maskable-512.png', 'apple-touch-icon.png',
               'access.js'];

self.addEventListener('install', event => {
    event.waitUntil(caches.open(cacheName).then(cache => cache.addAll(files))
                        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
    event.waitUntil(caches.keys()
                        .then(names => Promise.all(names.filter(name => name !== cacheName)
                                                       .map(name => caches.delete(name))))
                        .then(() => self.clients.claim()));
});

// The cache first (the files of one version never change), the network for anything else.
self.addEventListener('fetch', event => {
    if (event.request.method !== 'GET') return;
    event.respondWith(caches.match(event.request, {ignoreSearch: true, cacheName})
                          .then(found => found || fetch(event.request)));
});
