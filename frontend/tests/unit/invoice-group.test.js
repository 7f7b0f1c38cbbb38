import { describe, expect, it } from 'vitest';
import {
  createMember,
  disagreementNote,
  entryFields,
  joinTarget,
  memberIds,
  readingDetails,
  statedDisagreements,
} from '../../src/services/invoice-group.js';

const EXTENSIONS = { PDF: 'pdf', OFD: 'ofd', XML: 'xml', 图片: 'png' };

// A file as read: an XML has no pages; `code` gives it recognised fields.
function read(id, format, { code, ...fields } = {}) {
  const pageless = format === 'XML';
  return {
    ...createMember(id, `${id}.${EXTENSIONS[format]}`),
    format,
    previewStatus: pageless ? 'pageless' : 'ready',
    pages: pageless ? [] : [{ fileName: id, pageNo: 1, width: 10, height: 5 }],
    recognitionStatus: 'unrecognized',
    recognitionError: '未识别到发票二维码',
    ...(code
      ? {
          recognitionStatus: 'ready',
          recognitionError: '',
          invoiceType: '32',
          invoiceNumber: code.number,
          invoiceDate: code.date ?? '2024-05-01',
          invoiceAmount: code.amount ?? 100,
          qrRawText: pageless ? '' : `qr-${id}`,
        }
      : {}),
    // A data file states its own fields, as the host sends them.
    ...(code && pageless ? { stated: xmlStatements(code) } : {}),
    ...fields,
  };
}

function xmlStatements({ number, date, amount }) {
  return [
    { field: '发票号码', source: '发票号码', value: number.trim() },
    { field: '开票日期', source: '开票日期', value: date ?? '2024-05-01' },
    { field: '价税合计', source: '价税合计', value: (amount ?? 100).toFixed(2) },
  ];
}

const statement = (field, value, source = field) => ({ field, source, value });

const entryOf = (...members) => ({ members, ...entryFields(members) });
const pick = (record, keys) => Object.fromEntries(keys.map((key) => [key, record[key]]));
const N = '24112000000012345678';

describe('one invoice of several files', () => {
  it.each([
    [
      'three formats: the PDF is laid out and gives the code’s fields, the XML the parties',
      [
        read('x', 'XML', {
          code: { number: N },
          seller: { name: '甲公司', taxId: '91110000' },
          buyer: { name: '乙公司', taxId: '' },
          amountWithoutTax: 88.5,
          taxAmount: 11.5,
        }),
        read('o', 'OFD', { code: { number: N }, seller: { name: '甲公司(OFD)', taxId: '' } }),
        read('p', 'PDF', { code: { number: N } }),
      ],
      {
        name: 'p.pdf',
        hostFileId: 'p',
        pageless: false,
        previewStatus: 'ready',
        invoiceNumber: N,
        qrRawText: 'qr-p',
        recognitionStatus: 'ready',
        seller: { name: '甲公司', taxId: '91110000' },
        buyer: { name: '乙公司', taxId: '' },
        amountWithoutTax: 88.5,
        taxAmount: 11.5,
        formats: ['PDF', 'OFD', 'XML'],
        mismatches: [],
      },
    ],
    [
      'a PDF without readable pages: the OFD is laid out, the name stays the PDF’s',
      [
        read('p', 'PDF', { previewStatus: 'failed', previewError: '已损坏', pages: [] }),
        read('o', 'OFD', { code: { number: N } }),
      ],
      { name: 'p.pdf', hostFileId: 'o', previewStatus: 'ready', previewError: '', qrRawText: 'qr-o', formats: ['PDF', 'OFD'] },
    ],
    [
      'neither laid-out file readable: the PDF’s failure shows',
      [
        read('o', 'OFD', { previewStatus: 'failed', previewError: 'OFD坏', pages: [] }),
        read('p', 'PDF', { previewStatus: 'failed', previewError: 'PDF坏', pages: [] }),
      ],
      { hostFileId: 'p', previewStatus: 'failed', previewError: 'PDF坏', recognitionStatus: 'unrecognized' },
    ],
    [
      'an XML alone: its data, nothing to lay out',
      [read('x', 'XML', { code: { number: N, amount: 12.5 } })],
      {
        name: 'x.xml',
        hostFileId: 'x',
        pageless: true,
        previewStatus: 'pageless',
        pages: [],
        invoiceNumber: N,
        invoiceAmount: 12.5,
        recognitionStatus: 'ready',
        formats: ['XML'],
      },
    ],
    [
      'an unrecognised OFD beside an XML: the XML’s fields, the OFD’s pages',
      [read('o', 'OFD'), read('x', 'XML', { code: { number: N } })],
      { hostFileId: 'o', pageless: false, invoiceNumber: N, qrRawText: '', recognitionStatus: 'ready', recognitionError: '' },
    ],
    [
      'a file not read yet',
      [createMember('n', 'n.pdf')],
      { name: 'n.pdf', hostFileId: 'n', previewStatus: 'pending', recognitionStatus: 'pending', formats: [], seller: null },
    ],
    [
      'mismatches the OFD reports and the XML’s own date, in the fields’ order',
      [
        read('x', 'XML', { code: { number: N, date: '2024-05-02' } }),
        read('o', 'OFD', {
          code: { number: N },
          stated: [statement('发票号码', '1'), statement('价税合计', '100.01')],
        }),
      ],
      { mismatches: ['发票号码', '开票日期', '金额'] },
    ],
  ])('%s', (_name, members, expected) => {
    expect(pick(entryFields(members), Object.keys(expected))).toEqual(expected);
  });

  it('joins a file to the first entry of its number that lacks its format', () => {
    const queue = [
      entryOf(read('img', '图片', { code: { number: N } })),
      entryOf(read('p1', 'PDF', { code: { number: N } }), read('o1', 'OFD', { code: { number: N } })),
      entryOf(read('p2', 'PDF', { code: { number: N } })),
      entryOf(read('om', 'OFD', { code: { number: '00000002' } })),
      entryOf(createMember('pending', 'pending.ofd')),
      // A classic invoice: its code and number name it together.
      entryOf(read('pc', 'PDF', { code: { number: '00000005' }, invoiceCode: '044031900111' })),
    ];
    // [arriving file, index of the entry it joins or null]
    const cases = [
      [read('a', 'OFD', { code: { number: N } }), 2],
      [read('a', 'XML', { code: { number: ` ${N} ` } }), 1],
      [read('a', 'PDF', { code: { number: N } }), null],
      [read('a', '图片', { code: { number: N } }), null],
      [read('a', 'OFD'), null],
      [read('a', 'XML', { code: { number: '00000002' } }), 3],
      [read('a', 'OFD', { code: { number: '00000002' } }), null],
      [read('a', 'PDF', { code: { number: '00000003' } }), null],
      [read('a', 'OFD', { code: { number: '00000005' }, invoiceCode: '044031900111' }), 5],
      [read('a', 'OFD', { code: { number: '00000005' }, invoiceCode: '033002000211' }), null],
      [read('a', 'XML', { code: { number: '00000005' } }), 5],
    ];
    for (const [member, index] of cases) {
      const arriving = entryOf(member);
      const found = joinTarget([...queue, arriving], arriving);
      expect(found === null ? null : queue.indexOf(found), `${member.format} ${member.invoiceNumber}`).toBe(index);
    }
    expect(joinTarget(queue, queue[1]), 'an entry of two files is no arriving file').toBe(null);
  });

  // The one check of stated data against the code, for OFD embedded data, XML and XBRL data
  // files beside the code's file and data files embedded in a PDF.
  it.each([
    ['an XML with the same date and amount', [read('x', 'XML', { code: { number: N } }), read('p', 'PDF', { code: { number: N } })], []],
    [
      'an XML with amounts equal in fen',
      [read('x', 'XML', { code: { number: N, amount: 100.004 } }), read('p', 'PDF', { code: { number: N }, invoiceAmountFen: 10000 })],
      [],
    ],
    [
      'an XML with another date and amount',
      [read('x', 'XML', { code: { number: N, date: '2024-04-30', amount: 100.01 } }), read('p', 'PDF', { code: { number: N } })],
      [
        ['x.xml', 'XML', '开票日期', '开票日期', '2024-04-30', '2024-05-01', true],
        ['x.xml', 'XML', '金额', '金额', '100.01', '100.00', true],
      ],
    ],
    [
      'an XML alone is its own code; a PDF not read gives no code to check against',
      [read('x', 'XML', { code: { number: N, date: '2024-01-01' } }), read('p', 'PDF')],
      [],
    ],
    [
      'an OFD’s own data: every number stated, a code only told, the classic amount without tax',
      [
        read('o', 'OFD', {
          code: { number: '83089647', amount: 510.68 },
          invoiceType: '10',
          invoiceCode: '033002000211',
          stated: [
            statement('发票号码', '83089647'),
            statement('发票号码', '99999999', 'original_invoice 发票号码'),
            statement('发票代码', '1', 'original_invoice 发票代码'),
            statement('合计金额', '510.68'),
            statement('价税合计', '526.00'),
          ],
        }),
      ],
      [
        ['o.ofd', 'OFD', '发票号码', 'original_invoice 发票号码', '99999999', '83089647', true],
        ['o.ofd', 'OFD', '发票代码', 'original_invoice 发票代码', '1', '033002000211', false],
      ],
    ],
    [
      'a 数电 code against amount and tax where no total is stated',
      [read('o', 'OFD', { code: { number: N, amount: 4449 }, stated: [statement('合计金额', '4197.17'), statement('合计税额', '251.84')] })],
      [['o.ofd', 'OFD', '金额', '金额', '4449.01', '4449.00', true]],
    ],
    [
      'a railway ticket’s embedded data file: its fare is the code’s amount',
      [
        read('t', 'PDF', {
          code: { number: N, amount: 113 },
          invoiceType: '51',
          // The net fare is no code's amount: a ticket's code carries the fare with tax.
          stated: [
            statement('价税合计', '113.00', 'rai_issuer.xml 价税合计'),
            statement('合计金额', '103.67', 'rai_issuer.xml 合计金额'),
            statement('开票日期', '2024-05-02', 'rai_issuer.xml 开票日期'),
          ],
        }),
      ],
      [['t.pdf', 'PDF', '开票日期', 'rai_issuer.xml 开票日期', '2024-05-02', '2024-05-01', true]],
    ],
  ])('checks stated data: %s', (_name, members, expected) => {
    const found = statedDisagreements(members).map((d) => [d.name, d.format, d.field, d.source, d.stated, d.coded, d.marked]);
    expect(found).toEqual(expected);
  });

  it('words a disagreement as the console shows it', () => {
    expect(disagreementNote({ format: 'OFD', source: 'original_invoice 发票号码', stated: '1', coded: '2' })).toBe(
      'OFD文件所载original_invoice 发票号码 1 与二维码 2 不一致，以二维码为准',
    );
    expect(disagreementNote({ format: 'XML', source: '金额', stated: '100.01', coded: '100.00' })).toBe(
      'XML文件所载金额 100.01 与二维码 100.00 不一致，以二维码为准',
    );
  });

  const NO_DETAILS = {
    format: '', seller: null, buyer: null, amountWithoutTax: null, taxAmount: null, stated: [], totalWithTax: null,
    totalSource: '', taxRate: null, redLetter: false, originalNumber: '', journey: '', platform: '', tripSheet: null,
  };
  it.each([
    [
      {
        format: 'OFD',
        seller: { name: ' 甲公司 ', taxId: '91110000' },
        buyer: { name: '', taxId: '' },
        amountWithoutTax: 88.5,
        taxAmount: '11.5',
        stated: [{ field: '发票号码', source: '发票号码', value: ' 1 ' }, { field: '', value: 'x' }, null],
        totalWithTax: 100,
        totalSource: 'OFD内嵌数据',
      },
      {
        ...NO_DETAILS,
        format: 'OFD',
        seller: { name: '甲公司', taxId: '91110000' },
        amountWithoutTax: 88.5,
        stated: [{ field: '发票号码', source: '发票号码', value: '1' }],
        totalWithTax: 100,
        totalSource: 'OFD内嵌数据',
      },
    ],
    [
      { format: 'PDF', platform: '滴滴', tripSheetTotal: 58.1, redLetter: true, originalNumber: ' 26047027 ', totalSource: 'PDF文字' },
      { ...NO_DETAILS, format: 'PDF', platform: '滴滴', tripSheet: { platform: '滴滴', total: 58.1 }, redLetter: true, originalNumber: '26047027' },
    ],
    [null, NO_DETAILS],
  ])('reads the details of %j', (reading, expected) => {
    expect(readingDetails(reading)).toEqual(expected);
  });

  it('names the host ids of every file an entry holds', () => {
    expect(memberIds(entryOf(read('p', 'PDF'), read('x', 'XML')))).toEqual(['p', 'x']);
    expect(memberIds({ hostFileId: 'lone' })).toEqual(['lone']);
  });
});
