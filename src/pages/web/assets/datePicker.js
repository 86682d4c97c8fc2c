// The prompts' own calendar for their date fields. WebKitGTK's picker is a GTK 3 popover, and
// on X11 GTK keeps a popover inside its window: in a prompt of a fixed small size the picker's
// last weeks are cut off and cannot be clicked. This calendar is part of the page and opens
// where it fits in the window: below the field, else above it, else over it.
//
// The field keeps its own keyboard entry: typed digits, arrows on the field's parts and Tab
// work as before. While the calendar is open the arrow keys, Page Up and Page Down move its
// cursor, Enter or Space picks, Escape closes, and any other key closes it and goes to the
// field. A pick sets the field's value and sends "input" and "change", as the picker did.
//
// Importing the module gives every date field of the page the calendar.

const monthNames = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
                    'September', 'October', 'November', 'December'];
const weekdayNames = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const weeksShown = 6;  // every month fits in six weeks that start on a Sunday
const margin = 4;      // px kept free between the calendar and the window's edges
const firstYear = 1, lastYear = 9999;  // the years that a field's four-digit value can hold

// Dates are whole days in UTC, so that no clock change shortens or lengthens a day. (Not
// Date.UTC, which takes the years 0 to 99 for 1900 to 1999.)
function day(year, month, date) {
  const d = new Date(0);
  d.setUTCFullYear(year, month, date);
  return d;
}

function addDays(d, days) {
  return day(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() + days);
}

function isoDate(d) {
  return String(d.getUTCFullYear()).padStart(4, '0') + '-' +
      String(d.getUTCMonth() + 1).padStart(2, '0') + '-' + String(d.getUTCDate()).padStart(2, '0');
}

function parseIsoDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const d = day(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return isoDate(d) === text ? d : null;
}

function today() {
  const now = new Date();
  return day(now.getFullYear(), now.getMonth(), now.getDate());
}

// The same day of another month, or that month's last day when it is shorter.
function addMonths(d, months) {
  const index = d.getUTCFullYear() * 12 + d.getUTCMonth() + months;
  const year = Math.floor(index / 12), month = index - year * 12;
  const length = day(year, month + 1, 0).getUTCDate();
  return day(year, month, Math.min(d.getUTCDate(), length));
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function stepButton(step, text, label) {
  const b = element('button', 'calendar-step', text);
  b.type = 'button';
  b.tabIndex = -1;
  b.dataset.step = String(step);
  b.setAttribute('aria-label', label);
  return b;
}

// Where the calendar goes: below the field when it fits, else above, else as far down as the
// window allows; centred on the field, within the window.
function placement(field, width, height) {
  const viewWidth = document.documentElement.clientWidth;
  const viewHeight = document.documentElement.clientHeight;
  let top = field.bottom + 2;
  if (top + height > viewHeight - margin) {
    top = field.top - 2 - height;
    if (top < margin) top = Math.max(margin, viewHeight - margin - height);
  }
  const centre = field.left + field.width / 2;
  const left = Math.max(margin, Math.min(centre - width / 2, viewWidth - margin - width));
  return {left, top};
}

export function attachCalendar(input) {
  const box = element('div', 'calendar hidden');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Calendar');
  const head = element('div', 'calendar-head');
  const title = element('span', 'calendar-title');
  head.append(stepButton(-12, '\u00ab', 'Previous year'),
              stepButton(-1, '\u2039', 'Previous month'), title,
              stepButton(1, '\u203a', 'Next month'), stepButton(12, '\u00bb', 'Next year'));
  const grid = element('div', 'calendar-grid');
  grid.setAttribute('role', 'grid');
  for (const name of weekdayNames) grid.append(element('span', 'calendar-weekday', name));
  const days = [];
  for (let i = 0; i < weeksShown * 7; ++i) {
    const b = element('button', 'calendar-day');
    b.type = 'button';
    b.tabIndex = -1;
    b.setAttribute('role', 'gridcell');
    days.push(b);
    grid.append(b);
  }
  box.append(head, grid);
  document.body.append(box);

  // The day that the keyboard's Enter would pick; its month is the month shown.
  let cursor = today();

  function isOpen() { return !box.classList.contains('hidden'); }

  function render() {
    const year = cursor.getUTCFullYear(), month = cursor.getUTCMonth();
    title.textContent = monthNames[month] + ' ' + year;
    const first = day(year, month, 1);
    const start = addDays(first, -first.getUTCDay());
    const chosen = input.value, shownToday = isoDate(today()), cursorDate = isoDate(cursor);
    days.forEach((b, i) => {
      const d = addDays(start, i);
      const iso = isoDate(d);
      b.textContent = String(d.getUTCDate());
      b.dataset.date = iso;
      b.setAttribute('aria-label', iso);
      b.setAttribute('aria-selected', String(iso === chosen));
      b.classList.toggle('other-month', d.getUTCMonth() !== month);
      b.classList.toggle('chosen', iso === chosen);
      b.classList.toggle('today', iso === shownToday);
      b.classList.toggle('cursor', iso === cursorDate);
    });
  }

  function place() {
    box.style.left = '0px';
    box.style.top = '0px';
    const size = box.getBoundingClientRect();
    const {left, top} = placement(input.getBoundingClientRect(), size.width, size.height);
    box.style.left = left + 'px';
    box.style.top = top + 'px';
  }

  function open() {
    if (input.disabled || input.readOnly) return;
    cursor = parseIsoDate(input.value) ?? today();
    render();
    box.classList.remove('hidden');
    place();
  }

  function close() { box.classList.add('hidden'); }

  // The cursor stays within the years that a field's four-digit value can hold.
  function moveCursor(to) {
    if (to.getUTCFullYear() < firstYear || to.getUTCFullYear() > lastYear) return;
    cursor = to;
    render();
  }

  function pick(iso) {
    close();
    if (input.value === iso) return;
    input.value = iso;
    input.dispatchEvent(new Event('input', {bubbles: true}));
    input.dispatchEvent(new Event('change', {bubbles: true}));
  }

  // A click on the field would open WebKit's picker: it opens or closes this calendar instead.
  input.addEventListener('click', (e) => {
    e.preventDefault();
    if (isOpen())
      close();
    else
      open();
  });

  const cursorKeys = {
    ArrowLeft: () => addDays(cursor, -1),
    ArrowRight: () => addDays(cursor, 1),
    ArrowUp: () => addDays(cursor, -7),
    ArrowDown: () => addDays(cursor, 7),
    PageUp: (e) => addMonths(cursor, e.shiftKey ? -12 : -1),
    PageDown: (e) => addMonths(cursor, e.shiftKey ? 12 : 1),
  };
  input.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) {
      close();
      return;
    }
    if (!isOpen()) {
      // Space would open WebKit's picker.
      if (e.key === ' ') {
        e.preventDefault();
        open();
      }
      return;
    }
    if (Object.hasOwn(cursorKeys, e.key)) {
      e.preventDefault();
      moveCursor(cursorKeys[e.key](e));
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      pick(isoDate(cursor));
    } else if (e.key === 'Escape') {
      e.preventDefault();
      close();
    } else {
      close();  // the key itself goes on to the field
    }
  });
  input.addEventListener('blur', close);

  // Presses inside the calendar keep the focus in the field, so typing still goes there.
  box.addEventListener('mousedown', (e) => e.preventDefault());
  box.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.step)
      moveCursor(addMonths(cursor, Number(b.dataset.step)));
    else if (b.dataset.date)
      pick(b.dataset.date);
  });
  document.addEventListener('mousedown', (e) => {
    if (isOpen() && !box.contains(e.target) && e.target !== input) close();
  }, true);
  window.addEventListener('blur', close);
  window.addEventListener('resize', () => {
    if (isOpen()) place();
  });
}

for (const input of document.querySelectorAll('input[type="date"]')) attachCalendar(input);
