// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Runs a QtTest program built for WebAssembly under node: node run-under-node.mjs TEST.js
// [QTEST ARGUMENTS...]. Its output goes to this process's, and its status is this process's.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [program, ...args] = process.argv.slice(2);
if (!program) {
    console.error('usage: node run-under-node.mjs TEST.js [ARGUMENTS...]');
    process.exit(2);
}
// Qt from 6.5 on reads the user's languages from the browser's navigator, which node has only
// from version 21 on: the tests have none.
globalThis.navigator ??= { languages: [] };
const require = createRequire(import.meta.url);
const createQtAppInstance = require(path.resolve(program));

const ended = new Promise((resolve) => {
    createQtAppInstance({
        arguments: args,
        // Read here: the module would fetch it, and node fetches no file paths.
        wasmBinary: readFileSync(path.resolve(program).replace(/\.js$/, '.wasm')),
        print: (text) => process.stdout.write(text + '\n'),
        printErr: (text) => process.stderr.write(text + '\n'),
        onExit: resolve,
        onAbort: (what) => {
            process.stderr.write(`aborted: ${what}\n`);
            resolve(134);
        },
        // A program that ends from main() is left to say so through onExit.
        quit: (status) => resolve(status),
    }).catch((error) => {
        process.stderr.write(`${error}\n`);
        resolve(1);
    });
});
process.exitCode = await ended;
