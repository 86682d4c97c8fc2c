// The load benchmark's baseline page: the main page's markup and style sheet without its
// script. On "load-file" it asks for the sheet, and it puts each row event's cells at the top
// of the table as plain text, as the main page does. What a load costs here is the shell's
// delivery of the row events and the table's own rendering; the main page's work on top of
// that is what the benchmark compares.
import {event, invoke} from '/assets/shell.js';

// The main page's body as markup only: a parsed document runs no scripts.
const page = await (await fetch('/index.html')).text();
const parsed = new DOMParser().parseFromString(page, 'text/html');
document.body.replaceWith(document.adoptNode(parsed.body));
const rows = document.querySelector('#punchTable tbody');

event.listen('load-file', (e) => {
  invoke('read_from_file', {filePath: e.payload.path}).catch((reason) => console.error(reason));
});
event.listen('add-row', (e) => {
  const row = document.createElement('tr');
  for (const text of e.payload.row) row.insertCell().textContent = String(text);
  rows.prepend(row);
});
window.benchReady = true;
