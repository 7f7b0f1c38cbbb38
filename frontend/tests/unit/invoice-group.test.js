import { describe, expect, it } from 'vitest';
import {
  createMember,
  disagreementNote,
  entryFields,
  joinTarget,
  memberIds,
  readingDetails,
  xmlDisagreements,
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
    ...fields,
  };
}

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
        read('o', 'OFD', { code: { number: N }, mismatches: ['金额', '发票号码'] }),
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

  it.each([
    ['the same date and amount', { date: '2024-05-01', amount: 100 }, {}, []],
    ['amounts equal in fen', { amount: 100.004 }, { invoiceAmountFen: 10000 }, []],
    [
      'another date',
      { date: '2024-05-02' },
      {},
      [{ name: 'x.xml', field: '开票日期', stated: '2024-05-02', coded: '2024-05-01' }],
    ],
    [
      'another amount and date',
      { date: '2024-04-30', amount: 100.01 },
      {},
      [
        { name: 'x.xml', field: '开票日期', stated: '2024-04-30', coded: '2024-05-01' },
        { name: 'x.xml', field: '金额', stated: '100.01', coded: '100.00' },
      ],
    ],
  ])('an XML with %s as the code', (_name, xmlCode, codeFields, expected) => {
    const members = [read('x', 'XML', { code: { number: N, ...xmlCode } }), read('p', 'PDF', { code: { number: N }, ...codeFields })];
    expect(xmlDisagreements(members)).toEqual(expected);
  });

  it('compares an XML only with a file read from its code', () => {
    const xml = read('x', 'XML', { code: { number: N, date: '2024-01-01' } });
    expect(xmlDisagreements([xml])).toEqual([]);
    expect(xmlDisagreements([xml, read('p', 'PDF')])).toEqual([]);
    expect(disagreementNote({ field: '金额', stated: '100.01', coded: '100.00' })).toBe(
      'XML文件所载金额 100.01 与二维码 100.00 不一致，以二维码为准',
    );
  });

  it.each([
    [
      {
        format: 'OFD',
        seller: { name: ' 甲公司 ', taxId: '91110000' },
        buyer: { name: '', taxId: '' },
        amountWithoutTax: 88.5,
        taxAmount: '11.5',
        mismatches: ['金额', '发票号码', '校验码'],
      },
      { format: 'OFD', seller: { name: '甲公司', taxId: '91110000' }, buyer: null, amountWithoutTax: 88.5, taxAmount: null, mismatches: ['发票号码', '金额'] },
    ],
    [
      { format: 'XML', buyer: { taxId: '9144' }, taxAmount: 0 },
      { format: 'XML', seller: null, buyer: { name: '', taxId: '9144' }, amountWithoutTax: null, taxAmount: 0, mismatches: [] },
    ],
    [null, { format: '', seller: null, buyer: null, amountWithoutTax: null, taxAmount: null, mismatches: [] }],
  ])('reads the details of %j', (reading, expected) => {
    expect(readingDetails(reading)).toEqual(expected);
  });

  it('names the host ids of every file an entry holds', () => {
    expect(memberIds(entryOf(read('p', 'PDF'), read('x', 'XML')))).toEqual(['p', 'x']);
    expect(memberIds({ hostFileId: 'lone' })).toEqual(['lone']);
  });
});
