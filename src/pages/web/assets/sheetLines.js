// The lines of a sheet file as the main window builds them, and the one rule that keeps every
// field of every line readable as the same field by both readers of the file.
//
// "read_from_file" ends a record at a carriage return or a line feed, splits fields at "^" and
// takes a double quote at a field's first place as the opening of a quoted field. The
// submission splits line 1 at "^" by the single-quote rule (a single quote at a field's first
// place opens quoting) and sends every punch line to the service as it stands. An escape would
// therefore reach the service undone; the rule replaces instead, keeping the user's text as
// near as it can:
// - "^" becomes "~", as the note's "^" and "|" already do when a punch is entered;
// - a line break (CR LF, LF, CR, VT, FF, NEL, U+2028, U+2029) becomes one space: every field is
//   one line of text, and a space keeps the words on both sides apart;
// - a double quote that is a field's first character after any white space (a punch cell loses
//   that white space when it is written) becomes the typographic opening quote "“", and in line
//   1 a single quote there becomes "’", the apostrophe, which is what a name or an address
//   that begins with a quote most likely begins with.
// Applying the rule again changes nothing, so a loaded sheet saved again keeps its lines.

const lineBreaks = /\r\n|[\n\v\f\r\u0085\u2028\u2029]/g;
const leadingDoubleQuote = /^(\s*)"/;
const leadingQuote = /^(\s*)(["'])/;

// One field by the rule; `inHeader` also keeps a single quote off its first place.
export function sheetField(text, inHeader = false) {
  const field = String(text ?? '').replace(lineBreaks, ' ').replaceAll('^', '~');
  if (inHeader) {
    return field.replace(leadingQuote, (_, space, quote) => space + (quote === '"' ? '“' : '’'));
  }
  return field.replace(leadingDoubleQuote, '$1“');
}

// A punch cell as the file holds it: by the rule, without white space at either end.
export function punchCell(text) { return sheetField(text).trim(); }

// Line 1: the cached e-mail address, last and first name and week-end date, and four empty
// fields. A value the cache lacks is an empty field.
export function headerLine({email, nameLast, nameFirst, weekEndDate}) {
  return [email, nameLast, nameFirst, weekEndDate]
             .map((value) => sheetField(value, true))
             .join('^') +
      '^^^^';
}

// One punch line from a table row's cell texts.
export function punchLine(cells) { return cells.map(punchCell).join('^'); }
