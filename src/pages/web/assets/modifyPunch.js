// The modify prompt: shows the main window's selected punch in a form like the main window's,
// checks the changed punch and sends it back. The punch comes through a hand-shake of events
// ("modify-loaded", then "modify-send") and goes back as "modify-receive".
import {closePromptWindow, documentLoaded, fillSelect, fillTimes, guardDevShortcuts, isWithinPeriod, logFailure, oneAtATime, programFolders, readConfigIfUsable, reportError} from '/assets/functions.js';
import {times} from '/assets/lists.js';
import {punchCell} from '/assets/sheetLines.js';
import {event, invoke} from '/assets/shell.js';

const el = {
  date: document.getElementById('date-input'),
  ticket: document.getElementById('ticket-input'),
  category: document.getElementById('category-input'),
  startTime: document.getElementById('start-time-input'),
  endTime: document.getElementById('end-time-input'),
  organization: document.getElementById('organization-input'),
  note: document.getElementById('note-input'),
  message: document.getElementById('error-msg'),
  cancel: document.getElementById('button-cancel'),
  confirm: document.getElementById('button-confirm'),
};

let folders = {config: ''};
// The week of the main window's sheet, which comes with the punch: a changed punch must lie in
// it, whatever "cache.json" could store.
let period;

function showMessage(text) {
  el.message.textContent = text;
  el.message.classList.remove('hidden');
}

function closePrompt() { return closePromptWindow('modify_punch', true); }

// A list that is missing or cannot be read as one (reported on standard error) leaves its
// select empty.
async function fillLists() {
  fillTimes(el.startTime);
  fillTimes(el.endTime);
  const [organizations, categories] =
      await Promise.all(['organizations.json', 'categories.json'].map(
          (name) => readConfigIfUsable(folders.config, name)));
  fillSelect(el.organization, organizations ?? []);
  fillSelect(el.category, categories ?? []);
}

// A value that no option has leaves the select without a choice (and an empty value), so a
// category or organisation gone from the lists, or a time that could not be read, is never
// replaced by another one without the user's pick.
function choose(select, value) {
  select.value = value;
  if (select.value !== value) select.selectedIndex = -1;
}

// The table holds a list value as the sheet file writes it (sheetLines.js), which differs from
// the value when that holds "^", a line break or a leading double quote: such a value is found
// by its written form, so that Confirm sends the list's own value back and not an empty one.
function chooseListValue(select, value) {
  const options = Array.from(select.options);
  const option = options.find((o) => o.value === value) ??
      options.find((o) => punchCell(o.value) === punchCell(value));
  if (option) {
    option.selected = true;
  } else {
    select.selectedIndex = -1;
  }
}

async function to24(time) {
  return invoke('convert_time', {timeProvided: time, format: '24'}).catch((reason) => {
    reportError('No 24-hour time for ' + time + ': ' + reason);
    return '';
  });
}

async function showPunch(punch) {
  console.log(JSON.stringify(punch));
  period = punch.weekEndDate;
  const [start, end] = await Promise.all([to24(punch.startTime), to24(punch.endTime)]);
  el.ticket.value = punch.ticket;
  chooseListValue(el.category, punch.category);
  el.date.value = punch.date;
  choose(el.startTime, start);
  choose(el.endTime, end);
  chooseListValue(el.organization, punch.organization);
  el.note.value = punch.notes;
}

function timeIndex(value) { return times.findIndex((time) => time.value === value); }

async function sendPunch() {
  el.message.classList.add('hidden');
  const start = timeIndex(el.startTime.value);
  const end = timeIndex(el.endTime.value);
  if (start < 0 || !(start < end)) {
    showMessage('Invalid time selection!');
    return;
  }
  const date = el.date.value;
  // Before the punch has come there is no period, and no date lies in it.
  if (!(await isWithinPeriod(period, date))) {
    showMessage('Date outside of period!');
    return;
  }
  await event.emit('modify-receive', {
    date,
    ticket: el.ticket.value,
    category: el.category.value,
    startTime: el.startTime.value,
    endTime: el.endTime.value,
    organization: el.organization.value,
    notes: el.note.value.replace(/[|^]/g, '~'),
  });
  await closePrompt();
}

// One Confirm at a time, so a quick second press cannot send the punch twice.
const confirmPunch = oneAtATime(sendPunch);

function wireControls() {
  el.confirm.addEventListener('click', () => confirmPunch().catch(logFailure('Confirm')));
  el.cancel.addEventListener('click', () => closePrompt().catch(logFailure('Cancel')));
}

async function start() {
  wireControls();
  folders = await programFolders();
  await fillLists().catch(logFailure('Filling the lists'));
  // Listening before asking, so the main window's answer cannot arrive first.
  event.listen('modify-send', (e) => showPunch(e.payload).catch(logFailure('modify-send')));
  await event.emit('modify-loaded');
}

const loaded = documentLoaded();
start()
    .catch(logFailure('Start-up'))
    .then(() => loaded)
    .then(() => guardDevShortcuts(folders.config))
    .catch(logFailure('Start-up'));
