import { describe, expect, it } from 'vitest';
import { createSourceLeases } from '../../src/services/sheet-leases.js';

function setup() {
  const revoked = [];
  return { revoked, leases: createSourceLeases((src) => revoked.push(src)) };
}

describe('source holds', () => {
  it('revokes an unheld source at once', () => {
    const { revoked, leases } = setup();
    leases.revokeSource('blob:a');
    expect(revoked).toEqual(['blob:a']);
  });

  it('defers revoking a held source until its last hold ends, and revokes it once', () => {
    const { revoked, leases } = setup();
    const sheets = [{ src: 'blob:a' }, { src: 'blob:b' }, { src: 'data:image/png;base64,x' }];
    const releasePrint = leases.holdSources(sheets);
    const releaseDownload = leases.holdSources(['blob:a']);
    leases.revokeSource('blob:a');
    leases.revokeSource('blob:a');
    leases.revokeSource('blob:b');
    expect(revoked).toEqual([]);
    expect(leases.isSourceHeld('blob:a')).toBe(true);

    releasePrint();
    expect(revoked).toEqual(['blob:b']);
    releasePrint();
    expect(revoked).toEqual(['blob:b']);

    releaseDownload();
    expect(revoked).toEqual(['blob:b', 'blob:a']);
    expect(leases.isSourceHeld('blob:a')).toBe(false);
  });

  it('releasing a hold revokes nothing that nobody asked to revoke', () => {
    const { revoked, leases } = setup();
    const release = leases.holdSources([{ src: 'blob:kept' }, null, {}, 'blob:plain']);
    release();
    expect(revoked).toEqual([]);
    expect(leases.isSourceHeld('blob:kept')).toBe(false);
  });

  it('counts a source listed twice in one hold', () => {
    const { revoked, leases } = setup();
    const one = leases.holdSources(['blob:x', 'blob:x']);
    const two = leases.holdSources(['blob:x']);
    leases.revokeSource('blob:x');
    one();
    expect(revoked).toEqual([]);
    two();
    expect(revoked).toEqual(['blob:x']);
  });

  it('ignores a value that is not a list', () => {
    const { leases } = setup();
    expect(() => leases.holdSources(undefined)()).not.toThrow();
    expect(() => leases.holdSources('blob:a')()).not.toThrow();
    expect(leases.isSourceHeld('blob:a')).toBe(false);
  });
});
