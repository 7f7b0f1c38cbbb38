// The batch command of the real product, as a script or a scheduled job runs it: no window and
// no display; the same queue as the window (one entry per invoice across formats, duplicates,
// totals), its table or one JSON document on standard output, the merged PDF and the workbook
// written whole, exit status 0/1/2, Chinese messages for bad lines, progress only on a
// terminal, and Ctrl-C stopping at once without leaving anything behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, programEnv, programPath, requireFrontend, runProgram, tempDir } from './harness.mjs';
import { einvoiceXml, invoicePdf, payload, zipOf } from './fixtures.mjs';
import { pdfInfo, pdfText, waitForBatch } from './page.mjs';

const XLSX = requireFrontend('xlsx');
const sdQr = (number, amount, date) => payload({ type: '31', code: '', number, amount, date, check: '', tail: 'B2B6' });

// A folder of the kinds a mail rule fills: two invoices, a copy of one, the platform's bundle of
// a third as PDF and XML, and a PDF without a code.
function fillFolder(folder) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'a.pdf'), invoicePdf({ qr: payload({ number: '40000001', amount: '12.50', date: '20240105' }) }));
  writeFileSync(join(folder, 'a-copy.pdf'), invoicePdf({ qr: payload({ number: '40000001', amount: '12.50', date: '20240105' }) }));
  writeFileSync(join(folder, 'b.pdf'), invoicePdf({ qr: payload({ type: '01', number: '40000002', amount: '1000.00', date: '20240106' }) }));
  const c = '24112000000000000003';
  writeFileSync(
    join(folder, 'download.zip'),
    zipOf([
      [`${c}.pdf`, invoicePdf({ qr: sdQr(c, '30.00', '20240107') })],
      [`${c}.xml`, Buffer.from(einvoiceXml({ number: c, amount: '30.00', date: '2024-01-07' }))],
    ]),
  );
  writeFileSync(join(folder, 'plain.pdf'), invoicePdf({ text: 'no code here' }));
}

// Each run gets a runtime, a temporary folder and a program folder (where the ledger is) of its
// own, so what it leaves is seen.
function batchEnv(tmp) {
  const env = { XDG_RUNTIME_DIR: join(tmp, 'run'), TMPDIR: join(tmp, 'tmp'), XDG_CONFIG_HOME: join(tmp, 'config') };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return env;
}

test('a folder to table, PDF and workbook, with the window\'s rules', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  fillFolder(join(tmp.path, 'in'));
  const env = batchEnv(tmp.path);
  const run = await runProgram(['batch', '--pdf', 'out/merged.pdf', '--xlsx', 'out/list.xlsx', 'in'], {
    cwd: tmp.path,
    env: { ...env, DISPLAY: '' },
    input: '',
  });
  mkdirSync(join(tmp.path, 'out'), { recursive: true });
  // No out/ folder yet: refused before anything is read.
  assert.equal(run.code, 2, run.stderr);
  assert.match(run.stderr, /无法写入输出文件 out\/merged\.pdf: 所在文件夹不存在/);
  assert.equal(run.stdout, '');

  const done = await runProgram(['batch', '--pdf', 'out/merged.pdf', '--xlsx', 'out/list.xlsx', 'in'], {
    cwd: tmp.path,
    env: { ...env, DISPLAY: '' },
  });
  assert.equal(done.code, 1, done.stderr); // plain.pdf has no code
  const lines = done.stdout.split('\n');
  const table = lines.slice(1, 6).map((line) => line.trim().split(/\s{2,}/));
  assert.deepEqual(lines[0].split(/\s{2,}/), ['文件名', '类型', '号码', '日期', '金额', '状态']);
  assert.deepEqual(table, [
    ['a-copy.pdf', '普票', '40000001', '2024-01-05', '12.50元', '重复'],
    ['a.pdf', '普票', '40000001', '2024-01-05', '12.50元', '重复'],
    ['b.pdf', '专票', '40000002', '2024-01-06', '1,000.00元', '正常'],
    // The bundle's PDF and XML of one invoice: one entry.
    ['download.zip/24112000000000000003.pdf', '专票', '24112000000000000003', '2024-01-07', '30.00元', '正常'],
    ['plain.pdf', '--', '--', '--', '--', '未识别'],
  ]);
  assert.equal(lines[6], '');
  assert.equal(lines[7], '全部 5  重复 2  未识别 1');
  assert.equal(lines[8], '识别发票：4张，计1,055.00元  普票：2张，计25.00元  专票：2张，计1,030.00元');
  assert.match(lines[9], /^未识别或失败: plain\.pdf \(未识别: /);
  // Not a terminal: no progress.
  assert.doesNotMatch(done.stderr, /已处理/);

  // Five entries with pages, two to a sheet; the workbook lists every entry, formats included.
  assert.equal(pdfInfo(join(tmp.path, 'out', 'merged.pdf')).pages, 3);
  const book = XLSX.read(readFileSync(join(tmp.path, 'out', 'list.xlsx')));
  const sheet = XLSX.utils.sheet_to_json(book.Sheets['发票统计'], { header: 1, defval: null });
  assert.equal(sheet.length, 7); // the header, five entries, the totals row
  assert.ok(sheet.some((row) => row.includes('24112000000000000003') && row.includes('PDF/XML')));
  // Written whole and renamed: nothing else in the output folder, nothing left in TMPDIR.
  assert.deepEqual(readdirSync(join(tmp.path, 'out')).sort(), ['list.xlsx', 'merged.pdf']);
  assert.deepEqual(readdirSync(env.TMPDIR), []);
});

test('--json is one document; every file read exits 0; the layout is the window\'s by name', { timeout: 120000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  fillFolder(join(tmp.path, 'in'));
  const env = batchEnv(tmp.path);
  const run = await runProgram(
    ['--batch', '--json', '--layout', 'quad', '--pdf', join(tmp.path, 'four.pdf'), '--no-ledger',
      join(tmp.path, 'in', 'a.pdf'), join(tmp.path, 'in', 'b.pdf'), join(tmp.path, 'in', 'download.zip')],
    { env },
  );
  assert.equal(run.code, 0, run.stderr);
  const report = JSON.parse(run.stdout);
  assert.equal(report.ok, true);
  assert.deepEqual(report.counts, { all: 3, duplicate: 0, unrecognized: 0, recognized: 3, normal: 1, special: 2, train: 0, air: 0 });
  assert.deepEqual(
    [report.totals.recognized, report.totals.normal, report.totals.special],
    ['1,042.50元', '12.50元', '1,030.00元'],
  );
  assert.deepEqual([report.amounts.recognized, report.amounts.normal, report.amounts.special], [1042.5, 12.5, 1030]);
  assert.deepEqual([report.shown.train, report.shown.air], [false, false]);
  assert.deepEqual(
    report.entries.map((e) => [e.name, e.number, e.status, e.formats.join('/'), e.typeName]),
    [
      ['a.pdf', '40000001', 'ok', 'PDF', '增值税电子普通发票'],
      ['b.pdf', '40000002', 'ok', 'PDF', '增值税专用发票'],
      ['download.zip/24112000000000000003.pdf', '24112000000000000003', 'ok', 'PDF/XML', '数电发票(增值税专用发票)'],
    ],
  );
  assert.equal(report.sheets, 1);
  assert.deepEqual(report.outputs, { pdf: join(tmp.path, 'four.pdf') });
  const info = pdfInfo(join(tmp.path, 'four.pdf'));
  assert.equal(info.pages, 1);
  assert.ok(info.width > info.height, 'four to a sheet is landscape');

  // The window's switches by their options: a summary sheet first, then each kind on sheets of
  // its own layout (these three are VAT invoices, two to a sheet).
  const switched = await runProgram(
    ['batch', '--json', '--layout', 'quad', '--per-type', '--summary', '--no-ledger', '--pdf', join(tmp.path, 'kinds.pdf'),
      join(tmp.path, 'in', 'a.pdf'), join(tmp.path, 'in', 'b.pdf'), join(tmp.path, 'in', 'download.zip')],
    { env },
  );
  assert.equal(switched.code, 0, switched.stderr);
  assert.equal(JSON.parse(switched.stdout).sheets, 3);
  const kinds = pdfInfo(join(tmp.path, 'kinds.pdf'));
  assert.equal(kinds.pages, 3);
  assert.ok(kinds.width < kinds.height, 'two to a sheet is portrait');
  assert.match(pdfText(join(tmp.path, 'kinds.pdf')).split('\f')[0], /发票汇总表/);

  // A folder with nothing to read is no success.
  mkdirSync(join(tmp.path, 'empty'));
  const empty = await runProgram(['batch', join(tmp.path, 'empty')], { env });
  assert.equal(empty.code, 1);
  assert.match(empty.stderr, /没有找到发票文件/);
});

test('bad lines and unwritable outputs exit 2 with a Chinese message and write nothing', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  fillFolder(join(tmp.path, 'in'));
  const env = batchEnv(tmp.path);
  const a = join(tmp.path, 'in', 'a.pdf');
  // A link into a folder that is not there: the check passes, the write itself fails.
  symlinkSync(join(tmp.path, 'gone', 'x.pdf'), join(tmp.path, 'dangling.pdf'));
  const cases = [
    [['batch'], /^批处理缺少要处理的文件、文件夹或压缩包\n用 --help 查看用法\n$/],
    [['batch', '--bogus', a], /^未知选项: --bogus\n/],
    [['batch', '--pdf', a], /^批处理缺少要处理的文件/],
    [['batch', join(tmp.path, 'missing.pdf')], /^找不到文件或文件夹: .*missing\.pdf\n$/],
    [['batch', '--xlsx', join(tmp.path, 'in'), a], /^无法写入输出文件 .*in: 这是一个文件夹\n$/],
    [['batch', '--layout', 'octo', a], /未知的排版: octo（可用: dual、single、quad、six、eight、a5-single、custom）/],
    [['batch', '--pdf', join(tmp.path, 'dangling.pdf'), a], /^批处理失败: 无法写入输出文件: .*dangling\.pdf: .+/m],
  ];
  for (const [args, message] of cases) {
    const run = await runProgram(args, { env });
    assert.equal(run.code, 2, `${args.join(' ')}: ${run.stderr}`);
    assert.match(run.stderr, message, args.join(' '));
    assert.equal(run.stdout, '', args.join(' '));
  }
  assert.deepEqual(readdirSync(tmp.path).sort(), ['config', 'dangling.pdf', 'in', 'run', 'tmp']);
  assert.deepEqual(readdirSync(env.TMPDIR), []);
});

// Single quotes around each word for script's command line: nothing in it is read by the shell.
const shellWord = (word) => `'${String(word).replaceAll("'", "'\\''")}'`;

test('on a terminal it shows progress, and Ctrl-C stops it leaving nothing behind', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const folder = join(tmp.path, 'in');
  mkdirSync(folder);
  for (let i = 0; i < 400; i += 1) {
    const number = String(50000000 + i);
    writeFileSync(join(folder, `${number}.pdf`), invoicePdf({ qr: payload({ number, amount: '1.00', date: '20240110' }) }));
  }
  const env = batchEnv(tmp.path);
  const out = join(tmp.path, 'out.pdf');
  // script(1) gives the command a terminal; a ^C typed on it is the user's Ctrl-C.
  const command = [programPath(), 'batch', '--pdf', out, '--xlsx', join(tmp.path, 'out.xlsx'), folder].map(shellWord).join(' ');
  const child = spawn('script', ['-qefc', command, '/dev/null'], { env: programEnv(env), stdio: ['pipe', 'pipe', 'pipe'] });
  let seen = '';
  child.stdout.setEncoding('utf8');
  const exited = new Promise((resolveExit) => child.on('close', (code) => resolveExit(code)));
  await new Promise((resolveSeen) => {
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      if (/已处理 \d+\/400/.test(seen)) resolveSeen();
    });
  });
  child.stdin.write('\x03');
  assert.equal(await exited, 130);
  assert.match(seen, /已中断/);
  assert.doesNotMatch(seen, /已处理 400\/400/);
  assert.equal(existsSync(out), false);
  assert.deepEqual(readdirSync(tmp.path).sort(), ['config', 'in', 'run', 'tmp']);
  assert.deepEqual(readdirSync(env.TMPDIR), []);
});

function localDay() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The ledger's files in the program folder, each with its time and bytes.
function ledgerFiles(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((name) => name.startsWith('ledger'))
    .sort()
    .map((name) => [name, statSync(join(folder, name)).mtimeMs, readFileSync(join(folder, name)).toString('base64')]);
}

test('what a run saves is in the ledger as if the window saved it; --no-ledger leaves the ledger as it was', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const folder = join(tmp.path, 'in');
  mkdirSync(folder);
  writeFileSync(join(folder, 'a.pdf'), invoicePdf({ qr: payload({ number: '41000001', amount: '20.00', date: '20240105' }) }));
  writeFileSync(join(folder, 'b.pdf'), invoicePdf({ qr: payload({ type: '01', number: '41000002', amount: '300.00', date: '20240106' }) }));
  const env = batchEnv(tmp.path);
  const programFolder = join(env.XDG_CONFIG_HOME, 'tovrel_auth');
  const outputs = ['--pdf', join(tmp.path, 'merged.pdf'), '--xlsx', join(tmp.path, 'list.xlsx')];
  const batch = async (...args) => {
    const run = await runProgram(['batch', ...args, ...outputs, folder], { env });
    assert.equal(run.code, 0, run.stderr);
  };

  // Not even opened: no ledger comes into being.
  await batch('--no-ledger');
  assert.deepEqual(ledgerFiles(programFolder), []);

  await batch();
  const recorded = ledgerFiles(programFolder);
  assert.ok(recorded.some(([name]) => name === 'ledger.sqlite'), JSON.stringify(recorded.map(([name]) => name)));
  await batch('--no-ledger');
  assert.deepEqual(ledgerFiles(programFolder), recorded, 'the ledger as it was');

  // The window knows both invoices: the merged PDF, then the workbook, once each.
  const app = await launchApp({ configHome: env.XDG_CONFIG_HOME });
  t.after(() => app.kill());
  await app.drop([folder]);
  await waitForBatch(app, 2);
  const day = localDay();
  const marks = `Array.from(document.querySelectorAll('#queue .queue-item .ledger-line'), (line) => [line.textContent.trim(), line.title])`;
  const expected = [`已于 ${day} 导出表格`, `已于 ${day} 导出表格（list.xlsx）\n已于 ${day} 存入PDF（merged.pdf）`];
  await app.waitFor(`JSON.stringify(${marks}) === ${JSON.stringify(JSON.stringify([expected, expected]))}`, { what: 'the batch\'s events' });
  assert.equal((await app.close()).code, 0);
});
