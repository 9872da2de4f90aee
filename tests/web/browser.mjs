// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the page tests share: Debian's chromium driven by playwright-core, the page served by
// scripts/web serve, the window's controls where the design puts them, and pictures of parts
// of the window compared with the expected ones in expected/QT/, those of the release of Qt
// (6.4, 6.8) that the program is built with. scripts/web test sets:
//   NIMBREL_WEB_URL         the page's address
//   NIMBREL_PLAYWRIGHT      the folder of playwright-core (installed from package-lock.json)
//   NIMBREL_CHROMIUM        the browser (else chromium on the PATH)
//   NIMBREL_WEB_SHOTS       where each picture taken is written, to look at
//   NIMBREL_WEB_QT          the version of that Qt (6.8.2): each release of Qt draws the
//                           window's frame and its boxes in its own way
//   NIMBREL_WEB_NEW_EXPECTED=1  writes a missing expected picture instead of failing
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));

function required(name) {
    const value = process.env[name];
    assert.ok(value, `${name} is not set: run the page's tests with scripts/web test`);
    return value;
}

export const url = required('NIMBREL_WEB_URL');
const shots = required('NIMBREL_WEB_SHOTS');
// 6.8 for 6.8.2: the folder of the expected pictures.
const qt = required('NIMBREL_WEB_QT').split('.').slice(0, 2).join('.');
const { chromium } = createRequire(import.meta.url)(path.resolve(required('NIMBREL_PLAYWRIGHT')));

function chromiumPath() {
    if (process.env.NIMBREL_CHROMIUM)
        return process.env.NIMBREL_CHROMIUM;
    try {
        return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
    } catch {
        assert.fail('chromium is not installed (scripts/deps web installs it)');
    }
}

// Without the background services, which reach for the network, and with no profile of the
// user's. Playwright starts it without its sandbox, which root needs.
export async function launch() {
    return chromium.launch({
        executablePath: chromiumPath(),
        args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--disable-quic'],
    });
}

// ---- Places, in CSS pixels from the top left corner of the window, which Qt centres in
// #screen (as high as the window, 1000 pixels wide in the tests' 1280-pixel view, 620 on a
// phone). Qt's frame (a 4-pixel border, an 18-pixel title bar, drawn by Qt 6.4 and laid out
// in the page by Qt 6.8 to the same measures) and the menu bar lie around the client area,
// whose controls sit where the design (in twips) puts them. A place marked
// onScreen is from the top left corner of #screen instead, and without a width as wide.
export const screen = { onScreen: true, x: 0, y: 0, height: 333 };
export const window = { x: 0, y: 0, width: 539, height: 333 };
const client = { x: 4, y: 26 + 24 };
const px = (twips) => Math.round(twips / 15);
function control(left, top, width, height) {
    return { x: client.x + px(left), y: client.y + px(top), width: px(width), height: px(height) };
}
export const titleBar = { x: 4, y: 4, width: 531, height: 18 };
// Inside the input box, which is wider than the window: its prompt, field and buttons. Each
// release of Qt places it and lays it out in its own way.
const inputBoxes = {
    '6.4': { inputBox: { x: -26, y: 134, width: 586, height: 88 }, inputField: { x: 260, y: 176 } },
    '6.8': { inputBox: { x: -36, y: 98, width: 603, height: 107 }, inputField: { x: 260, y: 148 } },
};
assert.ok(inputBoxes[qt], `the tests know no input box of Qt ${qt}`);
export const { inputBox, inputField } = inputBoxes[qt];
export const controls = {
    txtTV: control(870 + 90, 1200 + 270, 1500, 420),
    txtAX: control(3135 + 105, 1200 + 270, 1500, 420),
    txtAD: control(5415 + 105, 1200 + 270, 1500, 420),
    cmdJump: control(2235, 2415, 1725, 500),
    lblAns: control(4000, 2415, 2250, 495),
    cmdGoin: control(2235, 3135, 1725, 500),
    lblGoin: control(4000, 3135, 2250, 495),
};
export const menus = { File: { x: 24, y: 38 }, NoFear: { x: 74, y: 38 } };
export const menuItems = { CumTimeRecord: { x: 140, y: 88 } };
export const closeBox = { x: 527, y: 12 };

export function centre(rect) {
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
}

async function screenBox(page) {
    const box = await page.locator('#screen').boundingBox();
    assert.ok(box, 'the page shows no #screen');
    return box;
}

// Where a place is on the page: its origin, and its width.
async function placeOnPage(page, place) {
    const box = await screenBox(page);
    if (place.onScreen)
        return { x: box.x + place.x, y: box.y + place.y, width: place.width ?? box.width };
    // Centred as the program centres its frame, to the nearest pixel: half a pixel goes right.
    const left = Math.round((box.width - window.width) / 2);
    return { x: box.x + left + place.x, y: box.y + place.y, width: place.width };
}

export async function onPage(page, point) {
    return placeOnPage(page, point);
}

export async function click(page, point) {
    const at = await onPage(page, point);
    await page.mouse.click(at.x, at.y);
}

export async function tap(page, point) {
    const at = await onPage(page, point);
    await page.touchscreen.tap(at.x, at.y);
}

// Keys go to the window once it has been clicked: the black below the result labels takes a
// click harmlessly.
export async function focusWindow(page) {
    await click(page, { x: 500, y: 310 });
}

// ---- Pictures: PNG (8 bits a channel, as chromium writes them) decoded to RGBA.
function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function decodePng(buffer) {
    let at = 8;
    let width = 0;
    let height = 0;
    let channels = 0;
    const data = [];
    while (at < buffer.length) {
        const length = buffer.readUInt32BE(at);
        const type = buffer.toString('latin1', at + 4, at + 8);
        const body = buffer.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            assert.equal(body[8], 8, 'only 8-bit pictures');
            channels = { 2: 3, 6: 4 }[body[9]];
            assert.ok(channels && body[12] === 0, 'only RGB or RGBA pictures, not interlaced');
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? rows[y * stride + x - channels] : 0;
            const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const upLeft = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
            rows[y * stride + x] = (line[x] + predicted) & 0xff;
        }
    }
    const rgba = Buffer.alloc(width * height * 4, 255);
    for (let i = 0; i < width * height; ++i)
        rows.copy(rgba, i * 4, i * channels, i * channels + 3);
    return { width, height, rgba };
}

// The pixels that differ by more than a little in any channel, with b moved by dx, dy (only
// where both have pixels).
function differingAt(a, b, dx, dy) {
    let count = 0;
    for (let y = 0; y < a.height; ++y) {
        for (let x = 0; x < a.width; ++x) {
            const bx = x + dx;
            const by = y + dy;
            if (bx < 0 || by < 0 || bx >= b.width || by >= b.height)
                continue;
            const i = (y * a.width + x) * 4;
            const j = (by * b.width + bx) * 4;
            if (Math.abs(a.rgba[i] - b.rgba[j]) > 40 || Math.abs(a.rgba[i + 1] - b.rgba[j + 1]) > 40
                || Math.abs(a.rgba[i + 2] - b.rgba[j + 2]) > 40)
                ++count;
        }
    }
    return count;
}

// Qt places the input box a few pixels apart from one showing to the next: inside the box,
// what only moved a little is the same.
export function differingPixels(a, b, { slack = 0 } = {}) {
    if (a.width !== b.width || a.height !== b.height)
        return Infinity;
    let least = differingAt(a, b, 0, 0);
    for (let dy = -slack; dy <= slack && least > 0; ++dy) {
        for (let dx = -slack; dx <= slack && least > 0; ++dx)
            least = Math.min(least, differingAt(a, b, dx, dy));
    }
    return least;
}

// A part of the window or the screen, or with no rect what the browser shows.
export async function shoot(page, rect, name) {
    const at = rect && await placeOnPage(page, rect);
    const png = await page.screenshot(rect
        ? { clip: { x: at.x, y: at.y, width: at.width, height: rect.height } } : {});
    fs.mkdirSync(shots, { recursive: true });
    fs.writeFileSync(path.join(shots, `${name}.png`), png);
    return png;
}

// Waits until the part of the window looks as expected/QT/NAME.png does, but for `allowed`
// pixels (a text cursor that blinks, say). The last picture taken is in NIMBREL_WEB_SHOTS.
export async function expectPicture(page, rect, name,
    { allowed = 0, slack = 0, timeout = 5000 } = {}) {
    const expectedFile = path.join(here, 'expected', qt, `${name}.png`);
    const deadline = Date.now() + timeout;
    if (!fs.existsSync(expectedFile)) {
        assert.ok(process.env.NIMBREL_WEB_NEW_EXPECTED === '1',
            `no expected picture ${expectedFile}: look at the one taken, then keep it`);
        await page.waitForTimeout(timeout / 5);
        fs.mkdirSync(path.dirname(expectedFile), { recursive: true });
        fs.writeFileSync(expectedFile, await shoot(page, rect, name));
        return;
    }
    const expected = decodePng(fs.readFileSync(expectedFile));
    for (;;) {
        const differing
            = differingPixels(decodePng(await shoot(page, rect, name)), expected, { slack });
        if (differing <= allowed)
            return;
        if (Date.now() > deadline)
            assert.fail(`${name}: ${differing} pixels differ from expected/${qt}/${name}.png `
                + `(see ${path.join(shots, name + '.png')})`);
        await page.waitForTimeout(50);
    }
}

// ---- The page.
// A page whose window has been drawn: its title bar looks as expected/READY.png does.
export async function openPage(context, { ready = 'title-bar' } = {}) {
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.problems = problems;
    await page.goto(url);
    await expectPicture(page, titleBar, ready, { timeout: 15000 });
    return page;
}

// The bytes the page saves as NB_DATA, or null when it has no record to save.
export async function savedRecord(page) {
    const download = page.waitForEvent('download', { timeout: 5000 }).catch(() => null);
    await page.click('#save-record');
    const saved = await download;
    if (!saved)
        return null;
    assert.equal(saved.suggestedFilename(), 'NB_DATA');
    return fs.readFileSync(await saved.path());
}

export async function recordStatus(page, pattern) {
    await page.waitForFunction(
        (source) => new RegExp(source).test(document.getElementById('record-status').textContent),
        pattern.source, { timeout: 5000 });
}
