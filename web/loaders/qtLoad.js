// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Starts the program as Qt from 6.6 on builds it: Nimbrel.js defines Nimbrel_entry(), the
// module's factory, and Qt's qtloader.js (laid out before this file, in the same script)
// defines qtLoad(), which takes Qt's settings and starts the program through it.
//
// Like every loader here, it defines startNimbrel(), as page.js calls it.
'use strict';

async function startNimbrel({ container, preRun, onLoaded, onEnded }) {
    if (typeof Nimbrel_entry !== 'function')
        throw new Error('Nimbrel.js has not loaded');
    try {
        await qtLoad({
            preRun: [preRun],
            print: (text) => console.log(text),
            printErr: (text) => console.warn(text),
            qt: {
                entryFunction: Nimbrel_entry,
                containerElements: [container],
                fontDpi: 96,
                // The window draws with the faces the program brings, never the device's.
                localFonts: { requestPermission: false, familiesCollection: 'NoFontFamilies' },
                onLoaded,
                onExit: ({ crashed, code, text }) => onEnded({ crashed, code, text }),
            },
        });
    } catch (error) {
        // A program that ends while it starts has ended, not failed to start: onEnded says so.
        if (error?.name !== 'ExitStatus')
            throw error;
    }
}
