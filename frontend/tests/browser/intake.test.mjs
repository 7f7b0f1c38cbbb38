// Intake against the host's protocol: a listing names the files, each file's reading arrives
// as an "invoice:read" event and fills its entry, and entries that leave the queue are released
// on the host. Reading the files is the host's (its engine has its own tests); these tests are
// about what the page makes of listings and readings, in whatever order they come.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, withApp } from './harness.mjs';
import { openModulePage } from './module-page.mjs';
import { hostInvoice, listingOf } from './fake-invoices.mjs';
import { invoiceFields, invoiceImage } from './output-fixtures.mjs';

const TIMEOUT = TEST_TIMEOUT * 3;
const IDLE = '或点击选择本地文件（支持多选）';

const image = (hue = 200) => invoiceImage({ width: 600, height: 350, hue });
const plain = (name, hue) => ({ name, pageImages: [image(hue)] });
const paths = (described) => described.map((invoice) => `/invoices/${invoice.name}`);

// A drop whose handler ends only with its batch: awaited later, and when a test fails before
// that, its rejection at the page's close is not the failure reported.
function heldDrop(host, dropped) {
  const done = host.drop(dropped);
  done.catch(() => {});
  return done;
}

// --- the workspace with the fake host -------------------------------------------------------

function rows(page) {
  return page.$$eval('#queue .queue-item', (items) =>
    items.map((row) => ({
      // The name cell by its file name alone: its format tag and seller are read by rowDetails.
      cells: Array.from(row.querySelectorAll('.queue-cell'))
        .slice(0, 6)
        .map((cell) => (cell.querySelector('.file-name') ?? cell).textContent),
      error: row.querySelector('.error-line')?.textContent ?? null,
    })),
  );
}

const names = async (page) => (await rows(page)).map((row) => row.cells[0]);
const uploadLine = (page) => page.locator('#upload-sub').textContent();
const waitUploadLine = (page, text) =>
  page.waitForFunction((expected) => document.getElementById('upload-sub').textContent === expected, text);
const waitSheets = (page, count) =>
  page.waitForFunction((n) => document.getElementById('page-count').textContent === `共 ${n} 页`, count);
const waitRows = (page, count) =>
  page.waitForFunction((n) => document.querySelectorAll('#queue .queue-item').length === n, count);

// Notices leave after a few seconds: every one shown is recorded as [kind, text].
function recordNotices(page) {
  return page.evaluate(() => {
    window.__notices = [];
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.classList?.contains('global-notice')) {
            window.__notices.push([node.className.replace('global-notice is-', ''), node.textContent]);
          }
        }
      }
    }).observe(document.getElementById('global-notice-host'), { childList: true });
  });
}
const notices = (page) => page.evaluate(() => window.__notices);

async function eventually(check, what) {
  for (let i = 0; i < 400 && !check(); i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
  assert.ok(check(), what);
}

// Clicks a row's remove button and reads the upload line in the same task, before anything
// the removal schedules can redraw it.
function removeRow(page, index) {
  return page.evaluate((at) => {
    document.querySelectorAll('#queue .queue-item')[at].querySelector('.remove-btn').click();
    return document.getElementById('upload-sub').textContent;
  }, index);
}

test('a drop: one entry per listed file, in order, each filled when its reading arrives', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host, baseUrl, pageErrors, consoleMessages }) => {
    await recordNotices(page);
    const requested = [];
    const failed = [];
    page.on('request', (request) => requested.push(request.url()));
    page.on('response', (response) => {
      if (response.status() >= 400) failed.push(response.url());
    });
    const classic = invoiceFields({ code: '061002001211', number: '90466354', amount: '66.37', date: '20201211', check: '59832086882493531265' });
    const special = invoiceFields({ type: '31', number: '26342000001798762786', amount: '268.00', date: '20260610' });
    const described = [
      {
        name: 'a4-invoice.pdf',
        pageImages: [image(10)],
        fields: classic,
        notes: ['OFD文件所载发票号码 00000001 与二维码 90466354 不一致，以二维码为准'],
      },
      { name: '<b>x</b>&y.pdf', pageImages: [image(120)], fields: special },
      {
        name: 'list.pdf',
        pageImages: [image(240), image(300)],
        recognitionError: '发票二维码字段数量不足',
        consoleDetail: 'https://example.invalid/verify?hash=1',
      },
      {
        name: 'broken.pdf',
        previewError: 'PDF文件已损坏或格式不受支持',
        recognitionError: '缺少可识别的页面图像',
      },
    ];
    const files = host.serveInvoices(described, { read: false });
    const dropped = heldDrop(host, ['/invoices']);
    await waitRows(page, 4);
    assert.deepEqual(host.callsOf('ListDroppedFiles'), [[['/invoices']]]);
    assert.deepEqual(
      (await rows(page)).map((row) => [row.cells[0], row.cells[5]]),
      described.map((invoice) => [invoice.name, '处理中']),
    );
    assert.equal(await uploadLine(page), '正在处理 0/4 个文件...');

    // Readings come in the order the host finishes them; the line counts them as they arrive
    // (redrawn shortly after each, not within the same task).
    const lines = [];
    let shown = await uploadLine(page);
    for (const index of [2, 0, 3, 1]) {
      await host.read(files[index]);
      await page.waitForFunction((before) => document.getElementById('upload-sub').textContent !== before, shown);
      shown = await uploadLine(page);
      lines.push(shown);
    }
    assert.deepEqual(lines, ['正在处理 1/4 个文件...', '正在处理 2/4 个文件...', '正在处理 3/4 个文件...', '已上传4/4个文件']);
    await dropped;
    // 1 + 1 + 2 pages, none of the failed file: two sheets of two
    await waitSheets(page, 2);

    assert.deepEqual(await rows(page), [
      { cells: ['a4-invoice.pdf', '普票', '466354', '2020-12-11', '66.37元', '正常'], error: null },
      { cells: ['<b>x</b>&y.pdf', '专票', '762786', '2026-06-10', '268.00元', '正常'], error: null },
      { cells: ['list.pdf', '--', '--', '--', '--', '未识别'], error: null },
      { cells: ['broken.pdf', '--', '--', '--', '--', '未识别'], error: '预览失败：PDF文件已损坏或格式不受支持' },
    ]);
    assert.equal(await page.locator('#queue b').count(), 0, 'names are text, not markup');
    assert.deepEqual(
      await page.evaluate(() =>
        ['file-count', 'recognized-count', 'recognized-amount', 'unrecognized-count'].map((id) => document.getElementById(id).textContent),
      ),
      ['4', '2', '334.37元', '2'],
    );

    // The host lays out the readable files' pages; their sheets' images come by URL, relative
    // to the page.
    // The preview fills in as the files are read: each build lays out the ready entries from the
    // queue's start up to the first still read, the last of them all three.
    const laid = files.slice(0, 3).map((file) => file.id);
    const builds = host.callsOf('BuildSheets');
    assert.deepEqual(builds.at(-1), [laid, 'dual', true]);
    for (const [ids] of builds) assert.deepEqual(ids, laid.slice(0, ids.length));
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll('.paper-stage > img')).every((image) => image.complete && image.naturalWidth > 0),
    );
    const sheetUrls = await page.$$eval('.paper-stage > img', (images) => images.map((image) => image.src));
    assert.equal(sheetUrls.length, 2);
    for (const url of sheetUrls) {
      assert.ok(url.startsWith(`${baseUrl}sheet/`), url);
      assert.ok(requested.includes(url), `${url} was loaded`);
    }
    assert.deepEqual(failed, []);

    const lineOf = (prefix) => consoleMessages.find((m) => m.text.startsWith(prefix));
    assert.deepEqual(
      [
        lineOf('[二维码识别成功] a4-invoice.pdf'),
        lineOf('[文件提示] a4-invoice.pdf'),
        lineOf('[二维码识别失败] list.pdf'),
        lineOf('[预览生成失败] broken.pdf'),
        lineOf('[二维码识别失败] broken.pdf'),
      ].map((m) => m && [m.type, m.text]),
      [
        ['info', `[二维码识别成功] a4-invoice.pdf ${classic.qrText}`],
        ['warning', '[文件提示] a4-invoice.pdf OFD文件所载发票号码 00000001 与二维码 90466354 不一致，以二维码为准'],
        ['warning', '[二维码识别失败] list.pdf https://example.invalid/verify?hash=1'],
        ['warning', '[预览生成失败] broken.pdf PDF文件已损坏或格式不受支持'],
        ['warning', '[二维码识别失败] broken.pdf 缺少可识别的页面图像'],
      ],
    );
    assert.deepEqual(await notices(page), []);
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleMessages.filter((m) => m.type === 'error'), []);
  }));

test('readings follow their listing; a reading of a file no listing named is no entry’s', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host }) => {
    const described = [
      { name: 'first.png', pageImages: [image(30)], fields: invoiceFields({ number: '00000001', amount: '1', date: '20240102' }) },
      { name: 'second.png', pageImages: [image(90)], fields: invoiceFields({ number: '00000002', amount: '2', date: '20240103' }) },
    ];
    const files = host.serveInvoices(described, { op: 'OpenInvoiceFiles', read: false });
    await page.click('#upload-dropzone');
    await waitUploadLine(page, '正在处理 0/2 个文件...');
    await host.read(files[1]);
    await host.emit('invoice:read', { ...files[0].reading, id: 'ffffffff-0000-0000-0000-000000000000' });
    await waitUploadLine(page, '正在处理 1/2 个文件...');
    await host.settle();
    assert.deepEqual(
      (await rows(page)).map((row) => row.cells),
      [
        ['first.png', '--', '--', '--', '--', '处理中'],
        ['second.png', '普票', '000002', '2024-01-03', '2.00元', '正常'],
      ],
    );
    assert.equal(await uploadLine(page), '正在处理 1/2 个文件...');
    await host.read(files[0]);
    await waitUploadLine(page, '已上传2/2个文件');
    await waitSheets(page, 1);
    assert.deepEqual(await names(page), ['first.png', 'second.png']);
    assert.equal(await page.locator('#recognized-amount').textContent(), '3.00元');
  }));

test('removing an entry releases it on the host; one still being read no longer holds up its batch', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host, consoleMessages }) => {
    await recordNotices(page);
    const described = [plain('f1.png', 0), plain('f2.png', 90), plain('f3.png', 180)];
    const files = host.serveInvoices(described, { read: false });
    const dropped = heldDrop(host, paths(described));
    await waitRows(page, 3);
    await host.read(files[0]);

    // f2 is still being read: it leaves the queue and the host lets it go.
    await removeRow(page, 1);
    assert.deepEqual(await host.waitForCall('ReleaseInvoiceFiles'), [[files[1].id]]);
    // Its reading, late, brings nothing back: f3's, which comes after it, is drawn no earlier.
    await host.read(files[1]);
    await host.read(files[2]);
    await dropped;
    await waitUploadLine(page, '已上传2/2个文件');
    await waitSheets(page, 1);
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll('#queue .queue-item')).some(
        (row) => row.textContent.includes('f3.png') && !row.textContent.includes('处理中'),
      ),
    );
    assert.deepEqual(await names(page), ['f1.png', 'f3.png']);

    // The last file being read removed: the batch ends at once, counting what is left.
    const [late] = host.serveInvoices([plain('late.png', 270)], { read: false });
    const second = heldDrop(host, ['/invoices/late.png']);
    await waitUploadLine(page, '正在处理 0/1 个文件...');
    assert.equal(await removeRow(page, 2), '已上传2/2个文件');
    await second;
    assert.deepEqual(await host.waitForCall('ReleaseInvoiceFiles', 2), [[late.id]]);

    // A read entry is released too; a host that fails to let go is only logged.
    host.answer('ReleaseInvoiceFiles', () => {
      throw '释放失败';
    });
    await removeRow(page, 0);
    assert.deepEqual(await host.waitForCall('ReleaseInvoiceFiles', 3), [[files[0].id]]);
    await page.waitForFunction(() => document.getElementById('page-count').textContent === '共 1 页');
    assert.deepEqual(await names(page), ['f3.png']);
    await eventually(
      () => consoleMessages.some((m) => m.type === 'warning' && m.text === '[释放发票文件失败] 释放失败'),
      'the failed release is logged',
    );
    assert.deepEqual(await notices(page), []);
  }));

test('clearing during a batch releases every entry and the next batch starts afresh', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host }) => {
    const described = [plain('c1.png', 0), plain('c2.png', 120), plain('c3.png', 240)];
    const files = host.serveInvoices(described, { read: false });
    const dropped = heldDrop(host, paths(described));
    await waitRows(page, 3);
    await host.read(files[0]);

    await page.click('#clear-button');
    assert.deepEqual(await host.waitForCall('ReleaseInvoiceFiles'), [files.map((file) => file.id)]);
    assert.equal(await uploadLine(page), IDLE);
    assert.deepEqual(await rows(page), []);
    await dropped;

    const fresh = host.serveInvoices([plain('n1.png', 60), plain('n2.png', 180)], { read: false });
    const second = heldDrop(host, ['/invoices/n1.png', '/invoices/n2.png']);
    await waitUploadLine(page, '正在处理 0/2 个文件...');
    // Late readings of the cleared files come first: the next batch's, drawn after them,
    // show whether they added anything.
    await host.read(files.slice(1));
    await host.read(fresh);
    await second;
    await waitUploadLine(page, '已上传2/2个文件');
    await waitSheets(page, 1);
    await page.waitForFunction(
      () => document.querySelectorAll('#queue .queue-item').length > 0 && !document.getElementById('queue').textContent.includes('处理中'),
    );
    assert.deepEqual(await names(page), ['n1.png', 'n2.png'], 'late readings of cleared files add nothing');
    assert.equal(host.callsOf('ReleaseInvoiceFiles').length, 1);
  }));

test('files the host could not open are named in one warning notice', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host }) => {
    await recordNotices(page);
    host.serveInvoices([plain('ok.png')], { skipped: ['a.pdf', '坏 b.pdf'] });
    await host.drop(['/folder']);
    await waitSheets(page, 1);
    assert.deepEqual(await notices(page), [['warning', '以下文件无法读取，已跳过：a.pdf、坏 b.pdf']]);
    assert.deepEqual(await names(page), ['ok.png']);

    // Nothing readable at all: the notice, and the queue as it was.
    host.serveInvoices([], { op: 'OpenInvoiceFiles', skipped: ['c.jpg'] });
    await page.click('#upload-dropzone');
    await page.waitForFunction(() => window.__notices.length === 2);
    assert.deepEqual((await notices(page))[1], ['warning', '以下文件无法读取，已跳过：c.jpg']);
    assert.deepEqual(await names(page), ['ok.png']);
    assert.equal(await uploadLine(page), '已上传1/1个文件');
  }));

test('host failures are shown verbatim; a cancelled dialog or an empty drop adds nothing', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host }) => {
    await recordNotices(page);
    await page.click('#upload-dropzone'); // cancelled: the default empty listing
    await host.waitForCall('OpenInvoiceFiles');
    await host.drop([]);
    assert.deepEqual(host.callsOf('ListDroppedFiles'), []);

    host.answer('OpenInvoiceFiles', () => {
      throw '读取文件失败: open /x/a.pdf: permission denied';
    });
    await page.click('#upload-dropzone');
    host.answer('ListDroppedFiles', () => {
      throw '读取文件信息失败: stat /nope: no such file or directory';
    });
    await host.drop(['/nope']);
    await page.waitForFunction(() => window.__notices.length === 2);
    assert.deepEqual(await notices(page), [
      ['error', '读取文件失败: open /x/a.pdf: permission denied'],
      ['error', '读取文件信息失败: stat /nope: no such file or directory'],
    ]);
    assert.deepEqual(await rows(page), []);
    assert.equal(await uploadLine(page), IDLE);
    assert.deepEqual(host.callsOf('ReleaseInvoiceFiles'), []);
  }));

// --- one invoice in several formats -----------------------------------------------------------

// A row beyond its cells: the file name, the formats' tag, the seller and the lines under it.
function rowDetails(page) {
  return page.$$eval('#queue .queue-item', (items) =>
    items.map((row) => ({
      name: row.querySelector('.file-name').textContent,
      tag: row.querySelector('.format-tag')?.textContent ?? null,
      seller: row.querySelector('.seller-line')?.textContent ?? null,
      status: row.querySelector('.queue-cell.status').textContent,
      error: row.querySelector('.error-line')?.textContent ?? null,
      warning: row.querySelector('.warn-line')?.textContent ?? null,
    })),
  );
}

const counts = (page) =>
  page.evaluate(() =>
    ['file-count', 'duplicate-count', 'recognized-count', 'recognized-amount'].map((id) => document.getElementById(id).textContent),
  );

test('an invoice’s PDF, OFD and XML are one entry: counted once, laid out once, released together', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host }) => {
    const number = '24112000000012345678';
    const code = invoiceFields({ type: '32', number, amount: '100.00', date: '20240501' });
    const described = [
      plain('first.png', 0),
      {
        name: 'bundle.zip/xml/inv.xml',
        fields: code,
        seller: { name: '甲科技有限公司', taxId: '91110000MA01' },
        buyer: { name: '乙贸易有限公司', taxId: '91440300MA02' },
        amountWithoutTax: 88.5,
        taxAmount: 11.5,
      },
      plain('middle.png', 120),
      { name: 'bundle.zip/pdf/inv.pdf', pageImages: [image(200)], fields: code },
      { name: 'bundle.zip/ofd/inv.ofd', pageImages: [image(240)], fields: code },
      { name: 'copy.pdf', pageImages: [image(300)], fields: code },
    ];
    const files = host.serveInvoices(described, { read: false });
    const [first, xml, middle, pdf, ofd, copy] = files;
    const dropped = heldDrop(host, ['/bundle.zip', '/copy.pdf']);
    await waitRows(page, 6);
    // The OFD finds nothing to join; the XML then joins it, the PDF both. The PDF of the same
    // format is a copy.
    await host.read([ofd, xml, first, middle, pdf, copy]);
    await dropped;
    await waitSheets(page, 2);

    const joined = { name: pdf.name, tag: 'PDF · OFD · XML', seller: '甲科技有限公司', error: null, warning: null };
    const picture = (name) => ({ name, tag: null, seller: null, status: '未识别', error: null, warning: null });
    assert.deepEqual(await rowDetails(page), [
      picture('first.png'),
      { ...joined, status: '重复' },
      picture('middle.png'),
      { name: 'copy.pdf', tag: 'PDF', seller: null, status: '重复', error: null, warning: null },
    ]);
    assert.deepEqual(await counts(page), ['4', '2', '2', '200.00元']);
    assert.equal(await uploadLine(page), '已上传6/6个文件');
    assert.deepEqual(host.callsOf('BuildSheets').at(-1), [[first.id, pdf.id, middle.id, copy.id], 'dual', true]);

    await removeRow(page, 3);
    assert.deepEqual(await host.waitForCall('ReleaseInvoiceFiles'), [[copy.id]]);
    // The other rows are redrawn by the rebuild that follows a removal.
    await page.waitForFunction(() => document.querySelectorAll('#queue .queue-cell.status')[1].textContent === '正常');
    assert.deepEqual((await rowDetails(page))[1], { ...joined, status: '正常' });
    assert.equal(await page.locator('#duplicate-count').textContent(), '0');

    await removeRow(page, 1);
    const [released] = await host.waitForCall('ReleaseInvoiceFiles', 2);
    assert.deepEqual(released.slice().sort(), [xml.id, pdf.id, ofd.id].sort());
    await waitSheets(page, 1);
    assert.deepEqual(await names(page), ['first.png', 'middle.png']);
    assert.deepEqual(await counts(page), ['2', '0', '0', '0.00元']);
  }));

test('an XML alone is listed but not printed until its PDF comes; data unlike the code are warned of', { timeout: TIMEOUT }, () =>
  withApp({}, async ({ page, host, consoleMessages }) => {
    await recordNotices(page);
    const number = '24112000000087654321';
    const [, other] = host.serveInvoices(
      [{ name: 'inv.xml', fields: invoiceFields({ type: '32', number, amount: '50.00', date: '20240502' }) }, plain('other.png', 60)],
      { skippedEntries: 2 },
    );
    await host.drop(['/archive.zip']);
    await waitSheets(page, 1);
    assert.deepEqual(await notices(page), [['warning', '压缩包中有 2 个文件不是发票格式，已跳过']]);
    assert.deepEqual((await rows(page))[0], {
      cells: ['inv.xml', '普票', '654321', '2024-05-02', '50.00元', '正常'],
      error: '无版式文件，不参与打印',
    });
    assert.deepEqual(await counts(page), ['2', '0', '1', '50.00元']);
    assert.deepEqual(host.callsOf('BuildSheets').at(-1), [[other.id], 'dual', true]);
    const beforePdf = host.callsOf('BuildSheets').length;

    // The code says another date and amount than the XML; the OFD reports its own number unlike
    // its code.
    const coded = invoiceFields({ type: '32', number, amount: '50.01', date: '20240503' });
    const [pdf] = host.serveInvoices([
      { name: 'inv.pdf', pageImages: [image(150)], fields: coded },
      {
        name: 'inv.ofd',
        pageImages: [image(210)],
        fields: coded,
        stated: [{ field: '发票号码', source: 'original_invoice 发票号码', value: '99999999' }],
      },
    ]);
    await host.drop(['/inv.pdf', '/inv.ofd']);
    await host.waitForCall('BuildSheets', beforePdf + 1);
    await host.settle();
    assert.deepEqual(await rows(page), [
      { cells: ['inv.pdf', '普票', '654321', '2024-05-03', '50.01元', '正常'], error: null },
      { cells: ['other.png', '--', '--', '--', '--', '未识别'], error: null },
    ]);
    assert.equal((await rowDetails(page))[0].warning, '数据与二维码不一致：发票号码、开票日期、金额');
    assert.ok(await page.locator('#queue .warn-line').isVisible());
    assert.deepEqual(host.callsOf('BuildSheets').at(-1), [[pdf.id, other.id], 'dual', true]);
    assert.deepEqual(await counts(page), ['2', '0', '1', '50.01元']);
    assert.deepEqual(
      consoleMessages.filter((m) => m.text.startsWith('[文件提示] inv.xml')).map((m) => [m.type, m.text]),
      [
        ['warning', '[文件提示] inv.xml XML文件所载开票日期 2024-05-02 与二维码 2024-05-03 不一致，以二维码为准'],
        ['warning', '[文件提示] inv.xml XML文件所载金额 50.00 与二维码 50.01 不一致，以二维码为准'],
      ],
    );
  }));

// --- the files service on its own, where the entries themselves can be read -----------------

async function inModulePage(body, arg) {
  const app = await openModulePage();
  try {
    const result = await app.page.evaluate(
      async ({ source, arg: value }) => {
        const support = await import('/tests/browser/module-support.js');
        // eslint-disable-next-line no-new-func
        const fn = new Function('support', 'arg', `return (${source})(support, arg);`);
        return fn(support, value);
      },
      { source: body.toString(), arg },
    );
    return { ...result, baseUrl: app.baseUrl };
  } finally {
    await app.close();
  }
}

test('entries: ids, source order, page records by URL and the reading’s fields', { timeout: TIMEOUT }, async () => {
  const fields = invoiceFields({ code: '044031900111', number: '12345678', amount: '-88.00', date: '20240105', check: 'CHECK7' });
  const [scan, pdf, photo, later] = [
    hostInvoice({ name: 'Scan.JPEG', pageImages: [image(10)], recognitionError: '未识别到发票二维码' }),
    hostInvoice({ name: 'a.PDF', pageImages: [image(100), invoiceImage({ width: 350, height: 600 })], fields }),
    hostInvoice({ name: 'x.Jpg', previewError: '图片解码失败', recognitionError: '缺少可识别的页面图像' }),
    hostInvoice({ name: 'later.pdf', pageImages: [image(200), image(250)] }),
  ];
  const listing = ({ id, name }) => ({ id, name });
  const answers = [
    {
      files: [
        listing(scan),
        listing(pdf),
        { id: '', name: 'no-id.png' },
        { id: 'abc', name: '' },
        null,
        listing(photo),
      ],
      skipped: [],
    },
    { files: [listing(later)], skipped: [] },
    { files: [], skipped: [] },
  ];
  const out = await inModulePage(
    async (s, { answers: list, readings }) => {
      let call = 0;
      const ctx = s.makeContext({ listing: () => list[call++] });
      const first = ctx.drop(['/a']);
      await s.waitFor(() => ctx.state.files.length === 3);
      for (const reading of readings.slice(0, 3)) ctx.services.files.applyReading(reading);
      await first;
      const second = ctx.services.files.openNativeFileDialog();
      await s.waitFor(() => ctx.state.files.length === 4);
      ctx.services.files.applyReading(readings[3]);
      await second;
      await s.waitFor(() => ctx.state.previewPages.length === 3); // 1 + 2 + 2 pages
      const schedules = ctx.calls.schedules;
      // A listing of nothing adds nothing and leaves the line idle.
      await ctx.drop(['/notes']);
      return {
        entries: ctx.state.files.map(s.entrySummary),
        schedules,
        fills: ctx.calls.fills,
        unsupported: [ctx.state.files.length, ctx.state.isUploading, ctx.state.uploadTotal, ctx.state.uploadDone, ctx.calls.schedules],
        notices: ctx.calls.notices,
      };
    },
    { answers, readings: [photo.reading, scan.reading, pdf.reading, later.reading] },
  );
  const pageRecord = (file, n, name = file.name) => {
    const { width, height } = file.reading.pages[n - 1];
    return { fileName: name, pageNo: n, width, height };
  };
  const unread = { invoiceType: '', invoiceCode: '', invoiceNumber: '', invoiceAmount: null, invoiceDate: '', invoiceCheckCode: '', qrRawText: '' };
  assert.deepEqual(out.entries, [
    {
      name: 'Scan.JPEG',
      hostFileId: scan.id,
      previewStatus: 'ready',
      previewError: '',
      recognitionStatus: 'unrecognized',
      recognitionError: '未识别到发票二维码',
      ...unread,
      pages: [pageRecord(scan, 1)],
    },
    {
      name: 'a.PDF',
      hostFileId: pdf.id,
      previewStatus: 'ready',
      previewError: '',
      recognitionStatus: 'ready',
      recognitionError: '',
      invoiceType: '10',
      invoiceCode: '044031900111',
      invoiceNumber: '12345678',
      invoiceAmount: -88,
      invoiceDate: '2024-01-05',
      invoiceCheckCode: 'CHECK7',
      qrRawText: fields.qrText,
      pages: [pageRecord(pdf, 1), pageRecord(pdf, 2)],
    },
    {
      name: 'x.Jpg',
      hostFileId: photo.id,
      previewStatus: 'failed',
      previewError: '图片解码失败',
      recognitionStatus: 'unrecognized',
      recognitionError: '缺少可识别的页面图像',
      ...unread,
      pages: [],
    },
    {
      name: 'later.pdf',
      hostFileId: later.id,
      previewStatus: 'ready',
      previewError: '',
      recognitionStatus: 'unrecognized',
      recognitionError: '未识别到发票二维码',
      ...unread,
      pages: [pageRecord(later, 1), pageRecord(later, 2)],
    },
  ]);
  assert.equal(out.schedules, 2, 'each batch schedules a rebuild at its end');
  assert.equal(out.fills, 4, 'each reading asks the preview to fill in');
  assert.deepEqual(out.unsupported, [4, false, 0, 0, 2]);
  assert.deepEqual(out.notices, []);
});

test('a second batch joins the running one: one count, busy until the last reading', { timeout: TIMEOUT }, async () => {
  const first = [1, 2, 3].map((n) => hostInvoice(plain(`f${n}.png`, n * 40)));
  const second = [4, 5].map((n) => hostInvoice(plain(`f${n}.png`, n * 40)));
  const out = await inModulePage(
    async (s, { answers, one, two }) => {
      let call = 0;
      const ctx = s.makeContext({ listing: () => answers[call++] });
      const read = (reading) => ctx.services.files.applyReading(reading);
      const batchOne = ctx.drop(['/one']);
      await s.waitFor(() => ctx.state.files.length === 3);
      read(one[0]);
      const batchTwo = ctx.drop(['/two']);
      await s.waitFor(() => ctx.state.files.length === 5);
      read(two[1]);
      read(one[2]);
      read(one[1]);
      await batchOne;
      const afterFirst = [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal];
      read(two[0]);
      await batchTwo;
      await s.waitFor(() => ctx.state.previewPages.length === 3);
      return {
        afterFirst,
        progress: ctx.calls.renders.map((c) => [c.isUploading, c.uploadDone, c.uploadTotal]),
        end: [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal],
        entries: ctx.state.files.map((e) => [e.name, e.previewStatus, e.recognitionStatus]),
        schedules: ctx.calls.schedules,
        fills: ctx.calls.fills,
      };
    },
    { answers: [listingOf(first), listingOf(second)], one: first.map((f) => f.reading), two: second.map((f) => f.reading) },
  );
  assert.deepEqual(out.afterFirst, [true, 4, 5], 'the first batch ending leaves the second one running');
  const busy = out.progress.filter(([uploading]) => uploading);
  for (let i = 1; i < busy.length; i += 1) {
    assert.ok(busy[i][1] >= busy[i - 1][1], JSON.stringify(out.progress));
    assert.ok(busy[i][1] <= busy[i][2], JSON.stringify(out.progress));
  }
  assert.deepEqual(out.progress.at(-1), [false, 0, 0]);
  assert.deepEqual(out.end, [false, 0, 0]);
  assert.deepEqual(
    out.entries,
    [1, 2, 3, 4, 5].map((n) => [`f${n}.png`, 'ready', 'unrecognized']),
  );
  assert.equal(out.schedules, 2);
  assert.equal(out.fills, 5, 'one for each reading');
});
