// The Debian package as a user gets it: built by scripts/package.sh (which also runs lintian and
// desktop-file-validate), unpacked into a temporary root, its executable answering --version
// and running the batch command on two invoices; the desktop entry, icons, MIME type and
// metainfo where the desktop looks for them, each valid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { programEnv, tempDir } from '../../host/tests/e2e/harness.mjs';
import { invoicePdf, payload } from '../../host/tests/e2e/fixtures.mjs';
import { pdfInfo } from '../../host/tests/e2e/page.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD_DIR = process.env.PACKAGE_BUILD_DIR || join(REPO, 'build');

function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options });
}

test('the package installs into a root of its own and its program runs there', { timeout: 300000 }, async (t) => {
  const deb = run('bash', [join(REPO, 'scripts/package.sh')], { env: { ...process.env, BUILD_DIR: BUILD_DIR }, stdio: ['ignore', 'pipe', 'inherit'] })
    .trim()
    .split('\n')
    .pop();
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const root = join(tmp.path, 'root');
  run('dpkg-deb', ['-x', resolve(REPO, deb), root]);
  const exe = join(root, 'usr/bin/tovrel-invoice-print');

  // The desktop finds everything under /usr/share.
  const share = join(root, 'usr/share');
  for (const path of [
    'applications/cn.tovrel.InvoicePrint.desktop',
    'icons/hicolor/scalable/apps/tovrel-invoice-print.svg',
    ...[16, 22, 24, 32, 48, 64, 128, 256, 512].map((n) => `icons/hicolor/${n}x${n}/apps/tovrel-invoice-print.png`),
    'mime/packages/tovrel-invoice-print.xml',
    'metainfo/cn.tovrel.InvoicePrint.metainfo.xml',
    'man/man1/tovrel-invoice-print.1.gz',
    'doc/tovrel-invoice-print/copyright',
  ]) {
    assert.ok(existsSync(join(share, path)), path);
  }
  const desktop = join(share, 'applications/cn.tovrel.InvoicePrint.desktop');
  run('desktop-file-validate', [desktop]);
  run('appstreamcli', ['validate', '--no-net', join(share, 'metainfo/cn.tovrel.InvoicePrint.metainfo.xml')]);
  // The MIME definition compiles, and *.ofd is application/ofd in the result.
  run('update-mime-database', [join(share, 'mime')]);
  assert.match(readFileSync(join(share, 'mime/globs2'), 'utf8'), /application\/ofd:\*\.ofd/);

  assert.equal(run(exe, ['--version'], { env: { ...process.env, DISPLAY: '' } }), 'Tovrel发票打印助手 26.6.1\n');

  const work = join(tmp.path, 'work');
  mkdirSync(join(work, 'run'), { recursive: true, mode: 0o700 });
  writeFileSync(join(work, 'a.pdf'), invoicePdf({ qr: payload({ number: '60000001', amount: '8.00', date: '20240201' }) }));
  writeFileSync(join(work, 'b.pdf'), invoicePdf({ qr: payload({ number: '60000002', amount: '2.00', date: '20240202' }) }));
  const report = JSON.parse(
    run(exe, ['batch', '--json', '--pdf', join(work, 'out.pdf'), join(work, 'a.pdf'), join(work, 'b.pdf')], {
      // The run records in a ledger of its own program folder, not the user's.
      env: programEnv({ XDG_RUNTIME_DIR: join(work, 'run'), XDG_CONFIG_HOME: join(work, 'config'), DISPLAY: '' }),
      stdio: ['ignore', 'pipe', 'pipe'],
    }),
  );
  assert.equal(report.ok, true);
  assert.deepEqual([report.counts.all, report.counts.recognized, report.counts.unrecognized], [2, 2, 0]);
  assert.equal(report.totals.recognized, '10.00元');
  assert.equal(pdfInfo(join(work, 'out.pdf')).pages, 1);
});
