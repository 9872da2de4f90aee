// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Starts the program as Qt up to 6.5 builds it: Nimbrel.js defines createQtAppInstance(), the
// module's factory, which reads Qt's settings from the module itself.
//
// Like every loader here, it defines startNimbrel(), as page.js calls it.
'use strict';

function startNimbrel({ container, preRun, onLoaded, onEnded }) {
    if (typeof createQtAppInstance !== 'function')
        return Promise.reject(new Error('Nimbrel.js has not loaded'));
    return createQtAppInstance({
        qtContainerElements: [container],
        qtFontDpi: 96,
        preRun: [preRun],
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onRuntimeInitialized: onLoaded,
        onExit: (code) => onEnded({ crashed: false, code }),
        onAbort: (text) => onEnded({ crashed: true, text }),
    });
}
