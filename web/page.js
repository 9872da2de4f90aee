// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The page around the program: it starts Nimbrel in #screen, offers to start, load and save
// the record NB_DATA that the browser's storage keeps (record.js), and says when the program
// has ended.
'use strict';

(() => {
    // The program's current folder, where it looks for NB_DATA: the update takes the record
    // from the browser's storage into it when it begins, and back once it has succeeded.
    const folder = '/this browser';
    // No record is longer; the program reads no further.
    const largestRecord = 1 << 20;

    const $ = (id) => document.getElementById(id);
    const screen = $('screen');
    const loading = $('loading');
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

    function makeFolder(instance) {
        instance.FS.mkdir(folder);
        instance.FS.chdir(folder);
    }

    // The loader of the Qt that the program is built with (web/loaders/) starts it:
    // startNimbrel({ container, preRun, onLoaded, onEnded }) has it draw in container, runs
    // preRun(module) before main(), onLoaded() once it has loaded and onEnded({ crashed, code,
    // text }) once it has ended; its promise fails when the program cannot start.
    function start() {
        if (typeof WebAssembly !== 'object' || typeof startNimbrel !== 'function') {
            loading.textContent = 'This browser cannot run Nimbrel: it needs WebAssembly.';
            return;
        }
        startNimbrel({
            container: screen,
            preRun: makeFolder,
            onLoaded: () => {
                loading.hidden = true;
            },
            onEnded: ({ crashed, text }) => showEnded(crashed
                ? `Nimbrel stopped unexpectedly (${text}).` : 'Nimbrel has ended.'),
        }).catch((error) => {
            loading.textContent = `Nimbrel could not start: ${error}`;
        });
    }

    // ---- The record, outside the program.

    // The record as a user reads it: its first line, if it is short and plain.
    function describe(bytes) {
        const text = new TextDecoder().decode(bytes.subarray(0, 64)).split(/\r?\n/)[0];
        return /^[-0-9, ]{1,40}$/.test(text) ? `"${text}"` : `${bytes.length} bytes`;
    }

    // Runs work with the record as the storage holds it now, unless an update holds it.
    async function withRecord(work) {
        try {
            const ran = await NimbrelRecord.withLock(async () => work(await NimbrelRecord.get()));
            if (!ran)
                say('Your record is being updated, here or in another tab of Nimbrel. '
                    + 'Finish the update there, then try again.');
        } catch (error) {
            say(`The browser's storage failed (${error.message || error}). `
                + 'Your record is as it was.');
        }
    }

    async function replaceRecord(bytes, done) {
        await NimbrelRecord.put(bytes);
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

    // Qt's canvas takes no focus from a click by itself: after a button of the page the keys
    // would go on going to that button.
    screen.addEventListener('pointerdown', () => screen.querySelector('canvas')?.focus());

    $('again').addEventListener('click', () => location.reload());

    if ('serviceWorker' in navigator)
        navigator.serviceWorker.register('sw.js').catch((error) =>
            console.warn('Nimbrel: no offline copy', error));
    start();
})();
