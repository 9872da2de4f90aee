// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Measures, never judges: the bytes a first visit fetches (as served, brotli) and the time
// from the start of navigation to the first frame Qt draws of the window, over five fresh
// visits on loopback. Run by scripts/web test after the tests, with their environment.
import fs from 'node:fs';
import path from 'node:path';

import { expectPicture, launch, titleBar, url } from './browser.mjs';

const visits = 5;

// Qt draws each frame into a canvas, with WebGL up to Qt 6.4 and as an image from Qt 6.5 on:
// the first draw call is the first picture of the window.
function watchFirstDraw() {
    const draws = [
        [WebGLRenderingContext, ['drawArrays', 'drawElements']],
        [WebGL2RenderingContext, ['drawArrays', 'drawElements']],
        [CanvasRenderingContext2D, ['putImageData', 'drawImage']],
    ];
    for (const [kind, names] of draws) {
        for (const name of names) {
            const draw = kind.prototype[name];
            kind.prototype[name] = function (...args) {
                if (window.nimbrelFirstDraw === undefined)
                    window.nimbrelFirstDraw = performance.now();
                return draw.apply(this, args);
            };
        }
    }
}

const browser = await launch();
const times = [];
let files = [];
try {
    for (let visit = 0; visit < visits; ++visit) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
        await context.addInitScript(watchFirstDraw);
        const page = await context.newPage();
        const responses = [];
        page.on('requestfinished', (request) => responses.push(request));
        await page.goto(url);
        await expectPicture(page, titleBar, 'title-bar', { timeout: 15000 });
        const drawn = await page.evaluate(() => window.nimbrelFirstDraw);
        if (drawn === undefined)
            throw new Error('the page drew its window without a draw call that is watched');
        times.push(drawn);
        // The service worker fetches the files again to keep them: not what the visit needs.
        const seen = new Map();
        for (const request of responses) {
            const name = new URL(request.url()).pathname;
            if (!seen.has(name) && !request.serviceWorker())
                seen.set(name, (await request.sizes()).responseBodySize);
        }
        files = [...seen];
        await context.close();
    }
} finally {
    await browser.close();
}

times.sort((a, b) => a - b);
const total = files.reduce((sum, [, bytes]) => sum + bytes, 0);
const lines = [
    `first drawn window after navigation: median ${times[visits >> 1].toFixed(0)} ms `
        + `(${times.map((t) => t.toFixed(0)).join(', ')} ms; loopback, ${visits} fresh visits)`,
    `bytes sent on a first visit: ${total} (${(total / 1e6).toFixed(2)} MB, as served)`,
    ...files.sort((a, b) => b[1] - a[1]).map(([name, bytes]) => `    ${bytes}\t${name}`),
];
console.log(lines.join('\n'));
const shots = process.env.NIMBREL_WEB_SHOTS;
fs.writeFileSync(path.join(shots, '..', 'figures.txt'), lines.join('\n') + '\n');
