// Page utilities shared by the services. Failures are Error objects whose message is
// the text shown to the user.

export function errorText(value) {
  if (value == null) return '';
  if (typeof value === 'object' && typeof value.message === 'string') return value.message;
  return String(value);
}

const HTML_ESCAPES = [
  [/&/g, '&amp;'], // first, so the entities below are not escaped again
  [/</g, '&lt;'],
  [/>/g, '&gt;'],
  [/"/g, '&quot;'],
  [/'/g, '&#39;'],
];

export function escapeHtml(value) {
  let text = value == null ? '' : String(value);
  for (const [pattern, entity] of HTML_ESCAPES) text = text.replace(pattern, entity);
  return text;
}

// Commas go into the part before the first "." only; \B keeps a leading sign or the
// start of the text free of a comma.
export function groupThousands(value) {
  const text = value == null ? '' : String(value);
  const dot = text.indexOf('.');
  const head = dot < 0 ? text : text.slice(0, dot);
  const tail = dot < 0 ? '' : text.slice(dot);
  return head.replace(/\B(?=(\d{3})+(?!\d))/g, ',') + tail;
}

// Math.round rounds halves upward, so 0.7 + 0.1 lands on 0.8, not 0.7999….
export function roundToTenth(x) {
  return Math.round(x * 10) / 10;
}

export function blobToBase64(blob) {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new Error('文件内容编码失败'));
    let reader;
    try {
      reader = new FileReader();
    } catch {
      fail();
      return;
    }
    reader.onload = () => {
      if (typeof reader.result !== 'string') {
        fail();
        return;
      }
      const comma = reader.result.indexOf(',');
      resolve(comma < 0 ? reader.result : reader.result.slice(comma + 1));
    };
    reader.onerror = fail;
    reader.onabort = fail;
    try {
      reader.readAsDataURL(blob);
    } catch {
      fail();
    }
  });
}

export function bytesToBase64(bytes, mimeType) {
  return blobToBase64(new Blob([bytes], { type: mimeType || 'application/octet-stream' }));
}
