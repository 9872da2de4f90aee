// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The cumulative record NB_DATA in the browser's storage: its bytes in IndexedDB, shared by
// every tab of the page, and the Web Lock that whoever reads or writes it holds, in every tab:
// the program for the whole of an update (runtime/web/storage.cpp), the page for its own
// commands.
'use strict';

const NimbrelRecord = (() => {
    const lockName = 'nimbrel-record';
    const databaseName = 'nimbrel';
    const storeName = 'files';
    const recordName = 'NB_DATA';
    let release = null;

    function request(what) {
        return new Promise((resolve, reject) => {
            what.onsuccess = () => resolve(what.result);
            what.onerror = () => reject(what.error);
        });
    }

    function openDatabase() {
        const opening = indexedDB.open(databaseName, 1);
        opening.onupgradeneeded = () => opening.result.createObjectStore(storeName);
        return request(opening);
    }

    // Runs work on the store in one transaction, and gives what it gave once the transaction
    // is done: a write has then reached the storage whole, or not at all.
    async function inStore(mode, work) {
        const database = await openDatabase();
        try {
            const transaction = database.transaction(storeName, mode);
            const result = request(work(transaction.objectStore(storeName)));
            await new Promise((resolve, reject) => {
                transaction.oncomplete = resolve;
                transaction.onerror = () => reject(transaction.error);
                transaction.onabort = () => reject(transaction.error || new Error('aborted'));
            });
            return result;
        } finally {
            database.close();
        }
    }

    // The record's bytes, or null when the storage holds none.
    async function get() {
        const bytes = await inStore('readonly', (store) => store.get(recordName));
        return bytes === undefined ? null : new Uint8Array(bytes);
    }

    async function put(bytes) {
        await inStore('readwrite', (store) => store.put(new Uint8Array(bytes), recordName));
    }

    function locks() {
        if (!navigator.locks)
            throw new Error('no Web Locks: the page is not in a secure context (HTTPS or localhost)');
        return navigator.locks;
    }

    // Takes the lock at once or not at all, and holds it until unlock().
    function tryLock() {
        return new Promise((resolve, reject) => {
            locks().request(lockName, { ifAvailable: true }, (lock) => {
                if (!lock) {
                    resolve(false);
                    return undefined;
                }
                resolve(true);
                return new Promise((done) => {
                    release = done;
                });
            }).catch(reject);
        });
    }

    function unlock() {
        if (release) {
            release();
            release = null;
        }
    }

    // Runs work while holding the lock; false, without running it, while another holds it.
    async function withLock(work) {
        let ran = false;
        await locks().request(lockName, { ifAvailable: true }, async (lock) => {
            if (lock) {
                ran = true;
                await work();
            }
        });
        return ran;
    }

    return { get, put, tryLock, unlock, withLock };
})();
