// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Nimbrel's page in Debian's chromium: the program as a user meets it there, and the record
// kept in the browser's storage. Run by scripts/web test.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
    centre, click, closeBox, controls, expectPicture, focusWindow, inputBox, inputField, launch,
    menuItems, menus,
    openPage, recordStatus, savedRecord, screen, tap, window,
} from './browser.mjs';

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

// Each test has a browser profile of its own: storage, service worker and all.
async function newContext(options = {}) {
    return browser.newContext({ viewport: { width: 1280, height: 720 }, acceptDownloads: true,
        ...options });
}

async function withPage(work, options, ready) {
    const context = await newContext(options);
    try {
        const page = await openPage(context, { ready });
        await work(page, context);
        assert.deepEqual(page.problems, [], 'the page raised errors');
    } finally {
        await context.close();
    }
}

// Puts text in place of what the field holds; with no text, empties it.
async function replaceText(page, field, text) {
    await click(page, centre(field));
    await page.keyboard.press('Control+A');
    await (text ? page.keyboard.type(text) : page.keyboard.press('Backspace'));
}

async function chooseRecordUpdate(page) {
    await click(page, menus.NoFear);
    await click(page, menuItems.CumTimeRecord);
}

// One update: Yes, then each answer, then the total box (and a badge, if one follows).
async function addJumps(page, answers, { boxesAfter = 1 } = {}) {
    await chooseRecordUpdate(page);
    await expectPicture(page, screen, 'question-box');
    await page.keyboard.press('Enter');
    for (const answer of [...answers, '']) {
        await expectPicture(page, inputBox, 'input-box', { allowed: 60, slack: 6 });
        await page.keyboard.type(answer);
        await page.keyboard.press('Enter');
        await page.waitForTimeout(150);
    }
    for (let box = 0; box < boxesAfter; ++box) {
        await page.waitForTimeout(300);
        await page.keyboard.press('Enter');
    }
}

test('the window shows its design, drawn in the Liberation faces', () => withPage(async (page) => {
    await expectPicture(page, window, 'face');
}));

test('both commands compute from the default inputs', () => withPage(async (page) => {
    await click(page, centre(controls.cmdJump));
    await expectPicture(page, controls.lblAns, 'lblAns-68-seconds');
    await expectPicture(page, controls.cmdJump, 'cmdJump-total-nimbrel-time');
    await click(page, centre(controls.cmdGoin));
    await expectPicture(page, controls.lblGoin, 'lblGoin-14-seconds');
    await expectPicture(page, controls.cmdGoin, 'cmdGoin-you-hit-the-deck');
}));

test('an empty field is refused in a box, and the window is cleared', () => withPage(async (page) => {
    await replaceText(page, controls.txtAX, '');
    await click(page, centre(controls.cmdJump));
    await expectPicture(page, screen, 'refusal-box', { allowed: 60 });
    await page.keyboard.press('Enter');
    await expectPicture(page, screen, 'cleared', { allowed: 60 });
}));

test('a zero terminal velocity crashes the program as on the desktop: a box, then the end',
    () => withPage(async (page) => {
        await replaceText(page, controls.txtTV, '0');
        await click(page, centre(controls.cmdJump));
        await expectPicture(page, screen, 'crash-box', { allowed: 60 });
        await page.keyboard.press('Enter');
        await page.waitForSelector('#ended:not([hidden])');
        assert.equal(await page.textContent('#ended-text'), 'Nimbrel has ended.');
    }));

test('a record update is kept in the browser and survives a reload', () => withPage(async (page) => {
    await page.click('#start-record');
    await recordStatus(page, /starts at 0 hours/);
    await focusWindow(page);
    await addJumps(page, ['68']);
    assert.equal((await savedRecord(page)).toString('latin1'), '0,1,8\r\n');

    await page.reload();
    await expectPicture(page, window, 'face');
    assert.equal((await savedRecord(page)).toString('latin1'), '0,1,8\r\n');
}));

test('a record moves from and to the device byte for byte', () => withPage(async (page) => {
    // Written by hand, without a line end: the program reads it all the same.
    const loaded = Buffer.from('12,5,7');
    await page.setInputFiles('#record-file',
        { name: 'NB_DATA', mimeType: 'application/octet-stream', buffer: loaded });
    await recordStatus(page, /byte for byte/);
    assert.deepEqual(await savedRecord(page), loaded);

    // 12 hours and 5 minutes: the total, then the Gold badge.
    await focusWindow(page);
    await addJumps(page, ['45'], { boxesAfter: 0 });
    await expectPicture(page, screen, 'total-12-5-52');
    await page.keyboard.press('Enter');
    await expectPicture(page, screen, 'badge-gold');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    assert.equal((await savedRecord(page)).toString('latin1'), '12,5,52\r\n');
}));

test('a record in the browser is replaced only when the user says so', () => withPage(async (page) => {
    await page.setInputFiles('#record-file',
        { name: 'NB_DATA', mimeType: 'application/octet-stream', buffer: Buffer.from('12,0,15\r\n') });
    await recordStatus(page, /byte for byte/);

    const questions = [];
    page.once('dialog', (dialog) => {
        questions.push(dialog.message());
        dialog.dismiss();
    });
    await page.click('#start-record');
    await recordStatus(page, /as it was/);
    assert.match(questions[0], /holds "12,0,15"/);
    assert.equal((await savedRecord(page)).toString('latin1'), '12,0,15\r\n');

    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#start-record');
    await recordStatus(page, /starts at 0 hours/);
    assert.equal((await savedRecord(page)).toString('latin1'), '0,0,0\r\n');
}));

test('a file larger than any record is not loaded', () => withPage(async (page) => {
    await page.setInputFiles('#record-file', { name: 'big', mimeType: 'application/octet-stream',
        buffer: Buffer.alloc((1 << 20) + 1, '0') });
    await recordStatus(page, /no record is longer/);
    assert.equal(await savedRecord(page), null);
    await recordStatus(page, /no record in this browser yet/);
}));

test('two tabs do not lose each other\'s additions', async () => {
    const context = await newContext();
    try {
        const first = await openPage(context);
        const second = await openPage(context);
        await first.click('#start-record');
        await recordStatus(first, /starts at 0 hours/);

        // The first tab's update holds the record from its first question to its end.
        await first.bringToFront();
        await focusWindow(first);
        await chooseRecordUpdate(first);
        await expectPicture(first, screen, 'question-box');
        await first.keyboard.press('Enter');
        await expectPicture(first, inputBox, 'input-box', { allowed: 60, slack: 6 });

        await second.bringToFront();
        await second.click('#start-record');
        await recordStatus(second, /being updated/);
        await focusWindow(second);
        await chooseRecordUpdate(second);
        await expectPicture(second, screen, 'question-box');
        await second.keyboard.press('Enter');
        await expectPicture(second, screen, 'busy-box');
        await second.keyboard.press('Enter');

        // Back in a tab, Qt takes one key before the box is clicked again, as a user does.
        await first.bringToFront();
        await click(first, inputField);
        await first.keyboard.type('60');
        await expectPicture(first, inputBox, 'input-box-60', { slack: 6 });
        await first.keyboard.press('Enter');
        await expectPicture(first, inputBox, 'input-box', { allowed: 60, slack: 6 });
        await first.keyboard.press('Enter');
        await expectPicture(first, screen, 'total-0-1-0');
        await first.keyboard.press('Enter');
        await first.waitForTimeout(500);

        // The second tab reads what the first one wrote.
        await second.bringToFront();
        await focusWindow(second);
        await addJumps(second, ['30']);
        assert.equal((await savedRecord(second)).toString('latin1'), '0,1,30\r\n');
    } finally {
        await context.close();
    }
});

test('a missing record is reported with how to start one here, and the program ends',
    () => withPage(async (page) => {
        await focusWindow(page);
        await chooseRecordUpdate(page);
        await page.keyboard.press('Enter');
        await expectPicture(page, screen, 'missing-record-report');
        await page.keyboard.press('Enter');
        await page.waitForSelector('#ended:not([hidden])');
        assert.equal(await page.textContent('#ended-text'), 'Nimbrel has ended.');
    }));

test('File > Exit and the close box end the program, which starts again', () => withPage(async (page) => {
    await click(page, menus.File);
    await page.keyboard.press('x');
    await page.waitForSelector('#ended:not([hidden])');
    assert.equal(await page.textContent('#ended-text'), 'Nimbrel has ended.');
    assert.ok(await page.isHidden('#screen'));

    await page.click('#again');
    await expectPicture(page, window, 'face', { timeout: 15000 });
    await click(page, closeBox);
    await page.waitForSelector('#ended:not([hidden])');
}));

test('a phone held upright shows the whole window, scaled, and takes taps and typing', () => {
    const phone = {
        viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
        hasTouch: true,
        userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like '
            + 'Gecko) Chrome/120.0.0.0 Mobile Safari/537.36',
    };
    return withPage(async (page) => {
        const fit = await page.evaluate(() => ({
            layout: document.documentElement.clientWidth,
            scroll: document.documentElement.scrollWidth,
            scale: visualViewport.scale,
        }));
        // Laid out as on a desktop, then scaled to the phone's 390 pixels.
        assert.equal(fit.scroll, fit.layout);
        assert.ok(Math.abs(fit.scale * fit.layout - 390) < 1, JSON.stringify(fit));
        await expectPicture(page, null, 'phone-page');

        // The cursor goes where the tap is, before the first digit: 2500 becomes 12500.
        await tap(page, { x: controls.txtAD.x + 3, y: centre(controls.txtAD).y });
        await page.keyboard.type('1');
        await tap(page, centre(controls.cmdGoin));
        await expectPicture(page, controls.lblGoin, 'phone-lblGoin-71-seconds');
    }, phone, 'phone-title-bar');
});

test('the page works offline once it has been loaded', () => withPage(async (page, context) => {
    await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
    });
    await page.reload(); // now under the service worker's control
    await expectPicture(page, window, 'face');
    await context.setOffline(true);
    await page.reload();
    await expectPicture(page, window, 'face');
    await click(page, centre(controls.cmdJump));
    await expectPicture(page, controls.lblAns, 'lblAns-68-seconds');
}));
