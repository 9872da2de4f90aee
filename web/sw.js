// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Keeps the page's few files, so that Nimbrel starts with no network once it has been loaded.
// A new build is a new cache: it is filled whole before it takes over, and the old one goes.
'use strict';

const cacheName = '@CACHE@';
const files = "@FILES@";

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys().then((names) => Promise.all(
        names.filter((name) => name.startsWith('nimbrel-') && name !== cacheName)
            .map((name) => caches.delete(name)))));
});

// The page's files from the cache, anything else from the network.
self.addEventListener('fetch', (event) => {
    if (event.request.method !== 'GET')
        return;
    event.respondWith(caches.open(cacheName)
        .then((cache) => cache.match(event.request, { ignoreSearch: true }))
        .then((cached) => cached || fetch(event.request)));
});
