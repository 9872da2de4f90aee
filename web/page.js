// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The page around the program: it starts Nimbrel in #screen, keeps the program's current
// folder in the browser's storage (IndexedDB) so that the record NB_DATA outlives the page,
// offers to start, load and save the record, and says when the program has ended.
'use strict';

(() => {
    // The program's current folder, kept in the browser's storage.
    const folder = '/storage';
    const recordPath = `${folder}/NB_DATA`;
    // Held by whoever reads or writes the record, the program's update among them, in every
    // tab of the page.
    const lockName = 'nimbrel-record';
    // No record is longer; the program reads no further.
    const largestRecord = 1 << 20;

    const $ = (id) => document.getElementById(id);
    const screen = $('screen');
    const loading = $('loading');
    const recordButtons = ['start-record', 'load-record', 'save-record'].map($);
    let module = null;
    let ended = false;

    function say(text) {
        $('record-status').textContent = text;
    }

    // ---- The program's start and end.

    function showEnded(text) {
        if (ended)
            return;
        ended = true;
        screen.hidden = true;
        loading.hidden = true;
        $('ended-text').textContent = text;
        $('ended').hidden = false;
        document.title = 'Nimbrel (ended)';
        $('again').focus();
    }

    // The current folder is the storage's: the program finds the record where the desktop
    // program does, in its current folder, and the update takes it from the storage when it
    // begins and puts it there when it has succeeded.
    function mountStorage(instance) {
        const FS = instance.FS;
        FS.mkdir(folder);
        FS.mount(FS.filesystems.IDBFS, {}, folder);
        FS.chdir(folder);
        instance.addRunDependency('storage');
        FS.syncfs(true, (error) => {
            if (error)
                console.warn('Nimbrel: the browser storage could not be read', error);
            instance.removeRunDependency('storage');
        });
    }

    function start() {
        if (typeof WebAssembly !== 'object' || typeof createQtAppInstance !== 'function') {
            loading.textContent = 'This browser cannot run Nimbrel: it needs WebAssembly.';
            return;
        }
        createQtAppInstance({
            qtContainerElements: [screen],
            qtFontDpi: 96,
            nimbrelRecordLock: lockName,
            preRun: [mountStorage],
            print: (text) => console.log(text),
            printErr: (text) => console.warn(text),
            onRuntimeInitialized: () => {
                loading.hidden = true;
            },
            onExit: () => showEnded('Nimbrel has ended.'),
            onAbort: (what) => showEnded(`Nimbrel stopped unexpectedly (${what}).`),
        }).then((instance) => {
            module = instance;
            for (const button of recordButtons)
                button.disabled = false;
        }, (error) => {
            loading.textContent = `Nimbrel could not start: ${error}`;
        });
    }

    // ---- The record, outside the program.

    function syncfs(populate) {
        return new Promise((resolve, reject) =>
            module.FS.syncfs(populate, (error) => (error ? reject(error) : resolve())));
    }

    function readRecord() {
        try {
            return module.FS.readFile(recordPath);
        } catch {
            return null;
        }
    }

    // The record as a user reads it: its first line, if it is short and plain.
    function describe(bytes) {
        const text = new TextDecoder().decode(bytes.subarray(0, 64)).split(/\r?\n/)[0];
        return /^[-0-9, ]{1,40}$/.test(text) ? `"${text}"` : `${bytes.length} bytes`;
    }

    // Runs work with the record as the storage holds it now, unless an update holds it.
    async function withRecord(work) {
        if (!navigator.locks) {
            say('This browser keeps the record only for pages opened over HTTPS or from localhost.');
            return;
        }
        try {
            await navigator.locks.request(lockName, { ifAvailable: true }, async (lock) => {
                if (!lock) {
                    say('Your record is being updated, here or in another tab of Nimbrel. '
                        + 'Finish the update there, then try again.');
                    return;
                }
                await syncfs(true);
                await work(readRecord());
            });
        } catch (error) {
            say(`The browser's storage failed: ${error}. Your record is as it was.`);
        }
    }

    async function replaceRecord(bytes, done) {
        module.FS.writeFile(recordPath, bytes);
        try {
            await syncfs(false);
        } catch (error) {
            // What the storage holds stays the record, here too.
            await syncfs(true).catch(() => {});
            throw error;
        }
        say(done);
    }

    $('start-record').addEventListener('click', () => withRecord(async (old) => {
        if (old && !confirm(`Your record in this browser holds ${describe(old)}. `
            + 'Start a new record at 0 hours, 0 minutes and 0 seconds in its place?')) {
            say('Your record is as it was.');
            return;
        }
        await replaceRecord(new TextEncoder().encode('0,0,0\r\n'),
            'Your record starts at 0 hours, 0 minutes and 0 seconds.');
    }));

    $('load-record').addEventListener('click', () => $('record-file').click());
    $('record-file').addEventListener('change', async (event) => {
        const file = event.target.files[0];
        event.target.value = '';
        if (!file)
            return;
        if (file.size > largestRecord) {
            say(`"${file.name}" is ${file.size} bytes long: no record is longer than `
                + `${largestRecord} bytes. Your record is as it was.`);
            return;
        }
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (error) {
            say(`"${file.name}" could not be read (${error}). Your record is as it was.`);
            return;
        }
        await withRecord(async (old) => {
            if (old && !confirm(`Your record in this browser holds ${describe(old)}. `
                + `Put "${file.name}" (${describe(bytes)}) in its place?`)) {
                say('Your record is as it was.');
                return;
            }
            await replaceRecord(bytes, `Your record is now "${file.name}", `
                + `${describe(bytes)}, byte for byte.`);
        });
    });

    $('save-record').addEventListener('click', () => withRecord(async (record) => {
        if (!record) {
            say('There is no record in this browser yet: start one, or load one from this device.');
            return;
        }
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([record], { type: 'application/octet-stream' }));
        link.download = 'NB_DATA';
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        say(`Saved NB_DATA (${describe(record)}) to this device.`);
    }));

    $('again').addEventListener('click', () => location.reload());

    for (const button of recordButtons)
        button.disabled = true;
    if ('serviceWorker' in navigator)
        navigator.serviceWorker.register('sw.js').catch((error) =>
            console.warn('Nimbrel: no offline copy', error));
    start();
})();
