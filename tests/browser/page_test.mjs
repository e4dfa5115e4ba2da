// Opens a page converted from the fixture ENEX (make_crypt_fixture) in Debian's Chromium,
// from file://, and checks what a reader sees: the information panel, the tags, the check
// lists, decryption of both ciphers, that decrypted markup cannot run script, and that the
// page asks nothing of the network. Saves light, dark and print screenshots.
//
// Usage: node page_test.mjs PAGE.html SCREENSHOT_DIR [DOCS_PNG]
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [pagePath, shotDir, docsPng] = process.argv.slice(2);
if (!pagePath || !shotDir) {
  console.error('usage: node page_test.mjs PAGE.html SCREENSHOT_DIR [DOCS_PNG]');
  process.exit(2);
}

// Must match make_crypt_fixture.cpp.
const kAesPassphrase = 'correct horse \u2603';
const kRc2Passphrase = 'old secret \u00e9';

let passed = 0;
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok    ${name}`);
  } catch (err) {
    failed++;
    console.log(`FAIL  ${name}\n      ${String(err && err.stack ? err.stack : err).split('\n').slice(0, 4).join('\n      ')}`);
  }
}
function expect(cond, message) {
  if (!cond) throw new Error(message);
}
function expectEq(got, want, what) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'plenwick-chromium-'));
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'plenwick-pages-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: process.env.PLENWICK_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
  viewport: { width: 900, height: 1000 },
});

// Every request of every page, to prove that nothing leaves the machine.
const requests = [];
context.on('request', (req) => requests.push(req.url()));

async function openPage(file) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console: ${msg.text()}`); });
  // A blocking prompt would fail the inline-field design; dismiss it and remember.
  page.on('dialog', async (dialog) => { problems.push(`dialog: ${dialog.type()}`); await dialog.dismiss(); });
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  return { page, problems };
}

// Unlocks the index-th placeholder: first a wrong passphrase (refused, placeholder kept),
// then the right one.
async function unlock(page, index, wrong, right) {
  const placeholder = page.locator('.crypt-text').nth(index);
  await placeholder.click();
  const form = page.locator('.crypt-form');
  await form.locator('input[type=password]').fill(wrong);
  await form.locator('input[type=password]').press('Enter');
  await page.waitForFunction(() => /Wrong passphrase/.test(document.querySelector('.crypt-form .crypt-message').textContent), null, { timeout: 30000 });
  expect(await placeholder.isVisible(), 'placeholder gone after a wrong passphrase');
  await form.locator('input[type=password]').fill(right);
  await form.locator('button.crypt-unlock').click();
  await page.waitForFunction(() => !document.querySelector('.crypt-form'), null, { timeout: 30000 });
}

try {
  const { page, problems } = await openPage(pagePath);

  await check('page runs without errors and WebCrypto is available from file://', async () => {
    const ctx = await page.evaluate(() => ({ secure: window.isSecureContext, subtle: !!(window.crypto && window.crypto.subtle) }));
    expectEq(ctx, { secure: true, subtle: true }, 'secure context');
    expectEq(problems, [], 'problems');
  });

  await check('header shows title, dates, author and the exact tags from the JSON', async () => {
    const header = await page.evaluate(() => ({
      title: document.querySelector('h1').textContent,
      docTitle: document.title,
      created: document.querySelector('#meta-created').hidden,
      author: document.querySelector('#meta-author .meta-value').textContent,
      tags: Array.from(document.querySelectorAll('.tag-chip'), (c) => c.textContent),
    }));
    expectEq(header, {
      title: 'Garden & secrets: \'plans\' "2024"',
      docTitle: 'Garden & secrets: \'plans\' "2024"',
      created: false,
      author: 'Ada Gardener',
      tags: ['garden', 'two words', 'say "hi", it\'s'],
    }, 'header');
  });

  await check('information panel shows source, application, location and resources', async () => {
    const panel = await page.evaluate(() => {
      const info = document.querySelector('#note-info');
      const rows = {};
      info.querySelectorAll('dt').forEach((dt) => { rows[dt.textContent] = dt.nextElementSibling.textContent; });
      return {
        visible: !info.hidden && info.getBoundingClientRect().height > 0,
        rows,
        sourceHref: info.querySelector('dd a') && info.querySelector('dd a').getAttribute('href'),
        links: Array.from(info.querySelectorAll('a'), (a) => a.getAttribute('href')),
        resources: Array.from(info.querySelectorAll('tr.note-resource'), (tr) => Array.from(tr.cells, (td) => td.textContent)),
      };
    });
    expect(panel.visible, 'panel hidden');
    expectEq(panel.rows['Source'], 'https://example.org/garden?a=1&b=\'2\'', 'source');
    expectEq(panel.sourceHref, 'https://example.org/garden?a=1&b=\'2\'', 'source link');
    expectEq(panel.rows['Source application'], 'plenwick-fixture', 'application');
    expectEq(panel.rows['Location'], 'latitude 52.5200, longitude 13.4050, altitude 34.0 m', 'location');
    expectEq(panel.resources, [
      ['logo.svg', 'image/svg+xml', '240 \u00d7 120 px, 236 B'],
      ['minutes \u00e9.txtattachmentjavascript:alert(1)', 'text/plain', '33 B'],
    ], 'resources');
    expect(panel.links.every((href) => /^https?:/.test(href)), `a non-web link in the panel: ${panel.links}`);
  });

  await check('RFC 1321 and RFC 2268 test vectors pass in the page script', async () => {
    const results = await page.evaluate(() => {
      const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      const fromHex = (h) => Uint8Array.from(h.match(/../g) || [], (x) => parseInt(x, 16));
      const p = window.plenwickPage;
      const md5 = ['', 'a', 'abc', 'message digest', 'abcdefghijklmnopqrstuvwxyz',
        '12345678901234567890123456789012345678901234567890123456789012345678901234567890']
        .map((s) => hex(p.md5(new TextEncoder().encode(s))));
      const rc2 = [
        ['0000000000000000', 63, 'ebb773f993278eff'],
        ['ffffffffffffffff', 64, '278b27e42e2f0d49'],
        ['3000000000000000', 64, '30649edf9be7d2c2'],
        ['88', 64, '61a8a244adacccf0'],
        ['88bca90e90875a', 64, '6ccf4308974c267f'],
        ['88bca90e90875a7f0f79c384627bafb2', 64, '1a807d272bbe5db1'],
        ['88bca90e90875a7f0f79c384627bafb2', 128, '2269552ab0f85ca6'],
        ['88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e', 129, '5b78d3a43dfff1f1'],
      ].map(([key, bits, cipher]) => {
        const block = fromHex(cipher);
        p.rc2DecryptBlock(p.rc2ExpandKey(fromHex(key), bits), block, 0);
        return hex(block);
      });
      return { md5, rc2, crc: p.crc32(new TextEncoder().encode('123456789')).toString(16) };
    });
    expectEq(results.md5, ['d41d8cd98f00b204e9800998ecf8427e', '0cc175b9c0f1b6a831c399e269772661',
      '900150983cd24fb0d6963f7d28e17f72', 'f96b697d7cb7938d525a2f31aaf161d0',
      'c3fcd3d76192e4007dfb496cca67e13b', '57edf4a22be3c955ac49da2e2107b67a'], 'MD5');
    expectEq(results.rc2, ['0000000000000000', 'ffffffffffffffff', '1000000000000001',
      '0000000000000000', '0000000000000000', '0000000000000000', '0000000000000000',
      '0000000000000000'], 'RC2 decryption of the RFC cipher texts');
    expectEq(results.crc, 'cbf43926', 'CRC-32 check value');
  });

  await check('v10 check list and to-do boxes show checked and unchecked', async () => {
    const boxes = await page.evaluate(() => {
      const mark = (li) => {
        const s = getComputedStyle(li, '::before');
        return { content: s.content, bg: s.backgroundColor, image: s.backgroundImage !== 'none', w: s.width };
      };
      const list = document.querySelector('ul[style*="--en-todo:true"]');
      const [done, open] = list.querySelectorAll('li');
      const inputs = Array.from(document.querySelectorAll('#note-body input[type=checkbox]'),
        (i) => ({ checked: i.checked, disabled: i.disabled, image: getComputedStyle(i).backgroundImage !== 'none' }));
      return { listStyle: getComputedStyle(done).listStyleType, done: mark(done), open: mark(open), inputs };
    });
    expectEq(boxes.listStyle, 'none', 'list bullets');
    expect(boxes.done.content === '""' && boxes.open.content === '""', 'no box drawn');
    expect(boxes.done.w !== '0px' && boxes.done.w !== 'auto', `box width ${boxes.done.w}`);
    expect(boxes.done.image && !boxes.open.image, 'checked item lacks the tick or unchecked has one');
    expect(boxes.done.bg !== boxes.open.bg, 'checked and unchecked boxes look alike');
    expectEq(boxes.inputs, [
      { checked: true, disabled: true, image: true }, { checked: false, disabled: true, image: false },
      { checked: false, disabled: true, image: false },
    ], 'to-do inputs');
    // The box written without attributes is left by the converter; its text follows it.
    expectEq(await page.evaluate(() => document.querySelectorAll('#note-body en-todo').length), 0, 'en-todo left');
    expectEq(await page.evaluate(() => document.querySelectorAll('#note-body input[type=checkbox]')[2].nextSibling.textContent),
      'Box written without attributes', 'text after the box');
  });

  await check('AES passage: wrong passphrase refused, right one decrypts, no script survives', async () => {
    await unlock(page, 0, 'wrong horse', kAesPassphrase);
    const result = await page.evaluate(() => ({
      text: document.querySelector('#aes-secret') && document.querySelector('#aes-secret').textContent,
      scripts: document.querySelectorAll('.crypt-decrypted script').length,
      onerror: document.querySelector('#aes-img').hasAttribute('onerror'),
      href: document.querySelector('#aes-link').getAttribute('href'),
      pwned: window.pwned || null,
    }));
    await page.waitForTimeout(200);  // an onerror handler would have fired by now
    expectEq(result, { text: 'AES secret \u00e4\u00f6\u00fc \u2713', scripts: 0, onerror: false, href: null, pwned: null }, 'AES result');
    expectEq(await page.evaluate(() => window.pwned || null), null, 'script ran');
  });

  await check('RC2 passage: wrong passphrase refused, right one decrypts', async () => {
    await unlock(page, 0, 'old secret e', kRc2Passphrase);
    expectEq(await page.locator('#rc2-secret').textContent(), 'RC2 secret \u20ac 42', 'RC2 text');
  });

  await check('passage without a cipher name decrypts as RC2', async () => {
    await unlock(page, 0, '', kRc2Passphrase);
    expectEq(await page.locator('#rc2-default').textContent(), 'default cipher', 'default text');
  });

  await check('unknown cipher gives a clear message and no passphrase field', async () => {
    await page.locator('.crypt-text').nth(0).click();
    const form = await page.evaluate(() => ({
      message: document.querySelector('.crypt-form .crypt-message').textContent,
      fields: document.querySelectorAll('.crypt-form input').length,
    }));
    expectEq(form, { message: 'This passage uses the cipher \u201cROT13\u201d, which this page cannot decrypt.', fields: 0 }, 'form');
    expectEq(problems, [], 'problems');
  });

  // A passage that Evernote itself encrypted (from the shared ENEX corpus, when present).
  const corpusDir = process.env.PLENWICK_CORPUS ||
    path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../shared/corpus/enex');
  const evernoteFile = path.join(corpusDir, 'yarle__test-encryption.enex');
  if (fs.existsSync(evernoteFile)) {
    await check('a passage encrypted by Evernote decrypts, and refuses a wrong passphrase', async () => {
      const match = fs.readFileSync(evernoteFile, 'utf8').match(/<en-crypt[^>]*cipher="AES"[^>]*>([^<]*)<\/en-crypt>/);
      expect(match, 'no AES passage in the corpus file');
      const result = await page.evaluate(async (data) => {
        const p = window.plenwickPage;
        const wrong = await p.decryptPassage('AES', data, 'wrong_password').then(() => 'decrypted', (e) => e.kind);
        return { wrong, right: await p.decryptPassage('AES', data, 'password') };
      }, match[1]);
      expectEq(result, { wrong: 'passphrase', right: '<div>This is an encrypted test</div>' }, 'Evernote passage');
    });
  } else {
    console.log(`skip  Evernote's own AES passage (no corpus at ${corpusDir})`);
  }

  await check('screenshots: light, dark and print', async () => {
    fs.mkdirSync(shotDir, { recursive: true });
    await page.emulateMedia({ colorScheme: 'light', media: 'screen' });
    await page.screenshot({ path: path.join(shotDir, 'light.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'dark', media: 'screen' });
    const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const clipColors = () => page.evaluate(() => Array.from(
      document.querySelectorAll('#note-body span[style^="color"]'), (s) => getComputedStyle(s).color));
    const darkClip = await clipColors();
    await page.screenshot({ path: path.join(shotDir, 'dark.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'light', media: 'print' });
    const print = await page.evaluate(() => ({
      bg: getComputedStyle(document.body).backgroundColor,
      form: document.querySelector('.crypt-form') ? getComputedStyle(document.querySelector('.crypt-form')).display : 'none',
    }));
    await page.screenshot({ path: path.join(shotDir, 'print.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'light', media: 'screen' });
    expect(dark !== 'rgb(251, 250, 247)', `dark theme background ${dark}`);
    // Near-black text of a clip follows the dark theme; real colours stay.
    expectEq(darkClip, ['rgb(228, 230, 234)', 'rgb(200, 30, 30)'], 'clipped text colours, dark');
    expectEq(await clipColors(), ['rgb(34, 34, 34)', 'rgb(200, 30, 30)'], 'clipped text colours, light');
    expectEq(print, { bg: 'rgb(255, 255, 255)', form: 'none' }, 'print');
  });

  if (docsPng) {
    const shot = await context.newPage();
    await shot.setViewportSize({ width: 760, height: 900 });
    await shot.goto(pathToFileURL(pagePath).href);
    await shot.locator('.crypt-text').nth(1).click();
    await shot.locator('.crypt-form input').fill(kRc2Passphrase);
    await shot.locator('.crypt-form input').press('Enter');
    await shot.waitForFunction(() => !document.querySelector('.crypt-form'));
    await shot.screenshot({ path: docsPng });
    await shot.close();
  }

  // The page writer leaves control characters raw in the JSON, and a value can hold
  // "<!--<script>", which changes how the HTML parser looks for the end of a script.
  await check('raw control characters and comment openers in the JSON keep the panel', async () => {
    const text = fs.readFileSync(pagePath, 'utf8');
    const marker = '\'{"title":"';
    expect(text.includes(marker), 'JSON literal not found in the page');
    const hostile = text.replace(marker, `${marker}\u0001<!--<script>\u001f\u0007`);
    const file = path.join(workDir, 'hostile.html');
    fs.writeFileSync(file, hostile);
    const { page: second, problems: secondProblems } = await openPage(file);
    const state = await second.evaluate(() => ({
      title: window.plenwickPage && window.plenwickPage.info && window.plenwickPage.info.title,
      panel: !document.querySelector('#note-info').hidden,
      footer: document.querySelector('#page-footer') !== null,
      decrypt: typeof window.enDecrypt,
    }));
    await second.close();
    expectEq(state, {
      title: '\u0001<!--<script>\u001f\u0007Garden & secrets: \'plans\' "2024"', panel: true, footer: true, decrypt: 'function',
    }, 'page state');
    expectEq(secondProblems, [], 'problems');
  });

  await check('nothing was requested from the network', async () => {
    const foreign = requests.filter((url) => !/^(file|data):/i.test(url));
    expectEq(foreign, [], 'requests other than file: and data:');
    expect(requests.some((url) => url.startsWith('file:')), 'no request recorded at all');
  });
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
  fs.rmSync(workDir, { recursive: true, force: true });
}

console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
