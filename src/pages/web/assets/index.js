// The main window: the punch form, the week's totals and the punch table. This page owns the
// current sheet; other windows reach it only through events.
import {documentLoaded, fillSelect, fillTimes, guardDevShortcuts, isWithinPeriod, logFailure, openPrompt, programFolders, readCache, readConfigIfUsable, reportError, rewriteCache, sleep} from '/assets/functions.js';
import {times} from '/assets/lists.js';
import {headerLine, punchLine, sheetField} from '/assets/sheetLines.js';
import {app, appWindow, dialog, event, fs, globalShortcut, invoke, path} from '/assets/shell.js';

const sep = path.sep;
const closeQuestion = 'Are you sure you want to exit? All unsaved changes will be lost.';
const saveFailure = 'The sheet could not be saved!';
const cacheFailure = 'cache.json could not be written: ';
const listFiles = ['organizations.json', 'categories.json'];

const el = {
  form: document.getElementById('punch-form'),
  settings: document.getElementById('button-settings'),
  save: document.getElementById('button-save'),
  date: document.getElementById('date-input'),
  ticket: document.getElementById('ticket-input'),
  category: document.getElementById('category-input'),
  startTime: document.getElementById('start-time-input'),
  endTime: document.getElementById('end-time-input'),
  organization: document.getElementById('organization-input'),
  note: document.getElementById('note-input'),
  message: document.getElementById('error-msg'),
  add: document.getElementById('button-add'),
  del: document.getElementById('button-delete'),
  modify: document.getElementById('button-modify'),
  punchTable: document.getElementById('punchTable'),
  punchRows: document.getElementById('punchTable').tBodies[0],
};
const inputs =
    [el.date, el.ticket, el.category, el.startTime, el.endTime, el.organization, el.note];
const weekdays = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const totalCells = [
  'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'
].map((day) => document.getElementById('total-' + day));
const weekTotalCell = document.getElementById('total-total');

const state = {
  controlsLocked: false,
  rowsLocked: false,
  newFileForSave: false,
  fileName: 'Unsaved File',
  filePath: 'N/A',
  // The week of the sheet on screen, kept here so that a save never takes it from a cache
  // that another step is about to rewrite (docs/pages.md, "Who changes the sheet").
  weekEndDate: 'N/A',
  selectedRow: 0,
  // The table's revision: every change of its rows takes the next number (tableChanged).
  revision: 0,
};

// What the disk holds of the sheet, as this page last made or read it: the file `filePath`
// holds the table as it was at `revision` (undefined: a file whose content the page does not
// know). At the start no file is current and the table is empty, which loses nothing.
let onDisk = {filePath: 'N/A', revision: 0};

// The prompts that locked the form, by window label; it unlocks when the last of them has
// sent its "unlock-controls".
const lockHolders = new Set();
const modifyLabel = 'modify_punch';
const syncLabel = 'sync_data';
// The row that the open modify prompt was opened for; its answer goes to this row or to none.
let modifyTarget;
// The sheet read under way: its row events go into the table and its week is taken when the
// reader has answered. Row events while no read of this page's is under way are not its sheet.
let activeRead;

// Every step that replaces or changes the sheet as a whole, or reads it to save it, takes its
// turn here, one after another: start-up, load, new current file, emptying, a received
// modification, Add Punch, the decision of Save and the save itself. A step that waits for the
// back end therefore never sees another step's half-done change. Start-up holds the first turn.
let startedUp;
let sheetTurns = new Promise((resolve) => (startedUp = resolve));

function inTurn(what, step) {
  sheetTurns = sheetTurns.then(step).catch(logFailure(what));
  return sheetTurns;
}

// How long the close request waits for the steps before it (a save above all) before it asks
// the user all the same: a step that never ends must not keep the window open, and a sheet
// whose save has not been seen to end is never taken as saved.
const closeWaitLimit = 10000;

// Gives, once this step's turn has come, a function that ends the turn; or undefined when the
// turn has not come within `limit` ms, and the turn, when it comes later, ends at once.
function turnWithin(what, limit) {
  return new Promise((resolve) => {
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      resolve(undefined);
    }, limit);
    inTurn(what, () => new Promise((release) => {
                   if (late) {
                     release();
                     return;
                   }
                   clearTimeout(timer);
                   resolve(release);
                 }));
  });
}

// ---- Saved state

// The one rule: the sheet is saved when the current file holds the table as it stands. Every
// decision on it asks here at the moment it decides, in its turn.
function isSaved() {
  return onDisk.filePath === state.filePath && onDisk.revision === state.revision;
}

function tableChanged() { state.revision += 1; }

// The file holds the table as it was at `revision` (a write that succeeded, a read); undefined
// when its content is not known.
function diskHolds(filePath, revision) { onDisk = {filePath, revision}; }

// A file becomes current that this page has not read: its content is not known, so the sheet is
// unsaved until it is written. Only where no such file exists (or none is current) does an
// empty table agree with it, as nothing would be lost.
async function fileBecameCurrent(filePath) {
  let exists = true;
  try {
    exists = filePath === 'N/A' ? false : await fs.exists(filePath);
  } catch (reason) {
    reportError('Whether ' + filePath + ' exists is not known: ' + reason);
  }
  const empty = el.punchRows.rows.length === 0;
  diskHolds(filePath, !exists && empty ? state.revision : undefined);
}

// The saved state as an answer: "hasFile" tells a sheet without a file, which a save does not
// write, from one that the writer refused; "done" whether the step did what was asked.
function saveStatus(saveId, done) {
  return {isSaved: isSaved(), saveId, hasFile: state.filePath !== 'N/A', done: done === true};
}

// A request that carries a "saveId" is answered once its step has ended, however it ended and
// before the next step, with "send-save-status" (saveStatus) holding that id.
function answering(step) {
  return async (request) => {
    let done = false;
    try {
      done = await step(request);
    } finally {
      if (typeof request?.saveId === 'string') {
        await event.emit('send-save-status', saveStatus(request.saveId, done));
      }
    }
  };
}

const folders = {
  program: '',
  config: '',
  timesheets: ''
};
let version = '';
let keptTitle = 'Tallyhall';
// Each showing of the totals takes a number; a pass writes after its wait for weekdays only
// while it is the newest, so passes that overlap end showing the complete table.
let totalsPass = 0;
// Answers that depend on nothing but their text, asked once and kept for the life of the
// page: a date's weekday, and a table time's 24-hour form (see `remembered`).
const knownWeekdays = new Map();
const knownTimes24 = new Map();
// The weekdays answered so far, as indexes into `weekdays` (-1 for a date refused), so that
// a read's row is counted as it arrives.
const answeredWeekdays = new Map();

async function computeFolders() { Object.assign(folders, await programFolders()); }

// The main window shows only failures; the label's progress colour is for the prompts.
function showMessage(text) {
  el.message.textContent = text;
  el.message.classList.remove('hidden');
}

function selectionChanged() { el.message.classList.add('hidden'); }

// Records `changes` in "cache.json" (read anew, other keys as they are); gives whether it was
// written. The sheet on screen never waits for this: its file and week are the page's, so a
// cache that cannot be written (read-only, a full disk) leaves one sheet on screen, which Add
// Punch checks and Save writes; the label says what the cache lacks and why, and the next write
// that succeeds hides that again.
async function storeInCache(changes) {
  try {
    await rewriteCache(folders.config, changes);
  } catch (reason) {
    reportError('cache.json was not updated with ' + JSON.stringify(changes) + ': ' + reason);
    showMessage(cacheFailure + reason);
    return false;
  }
  if (el.message.textContent.startsWith(cacheFailure)) el.message.classList.add('hidden');
  return true;
}

// ---- Window title

async function setTitle(text) {
  try {
    await appWindow.setTitle(text);
  } catch (reason) {
    reportError('setTitle failed: ' + reason);
  }
}

// The kept text, with " *" while the sheet is not saved.
function showTitle() { return setTitle(keptTitle + (isSaved() ? '' : ' *')); }

function composeTitle(text) {
  keptTitle = text;
  return showTitle();
}

function titleWithFile() { return composeTitle('Tallyhall ' + version + ' - ' + state.fileName); }

// After a change of the table by the user or a prompt.
function sheetChanged() {
  tableChanged();
  return showTitle();
}

// ---- Locks

function lockControls(holder) {
  lockHolders.add(holder);
  state.controlsLocked = true;
  state.rowsLocked = true;
  for (const input of inputs) input.disabled = true;
}

function unlockControls() {
  state.controlsLocked = false;
  state.rowsLocked = false;
  for (const input of inputs) input.disabled = false;
}

// A prompt's "unlock-controls" ends its own lock only: the menu's Close, say, does not unlock
// the form while the modify prompt is still open.
function releaseLock(holder) {
  lockHolders.delete(holder);
  if (holder === modifyLabel) modifyTarget = undefined;
  if (lockHolders.size === 0) unlockControls();
}

// ---- Lists

// Both lists, or undefined when either is missing or cannot be read as a list (which is
// reported on standard error): a broken list is taken as a missing one.
async function readLists() {
  const lists =
      await Promise.all(listFiles.map((name) => readConfigIfUsable(folders.config, name)));
  return lists.includes(undefined) ? undefined : lists;
}

function showLists([organizations, categories]) {
  fillSelect(el.organization, organizations);
  fillSelect(el.category, categories);
}

async function fillLists() {
  fillTimes(el.startTime);
  fillTimes(el.endTime);
  const lists = await readLists();
  if (!lists) {
    lockControls(syncLabel);
    await openPrompt('open_sync_data');
    return;
  }
  showLists(lists);
}

// After a sync. Lists that cannot be read keep the options shown: the sync prompt that sent
// this is closing and unlocking the form, so it cannot be asked again from here.
async function refreshLists() {
  const lists = await readLists();
  if (lists) {
    showLists(lists);
  } else {
    reportError('The lists were not refreshed');
  }
}

// ---- Table

function punchRows() { return Array.from(el.punchRows.rows); }

function cellTexts(row) { return Array.from(row.cells, (cell) => cell.textContent); }

function selectedRowElement() {
  return state.selectedRow > 0 ? el.punchTable.rows[state.selectedRow] : undefined;
}

function clearSelection() {
  const row = selectedRowElement();
  if (row) row.classList.remove('selected');
  state.selectedRow = 0;
}

function selectRow(row) {
  clearSelection();
  row.classList.add('selected');
  state.selectedRow = row.rowIndex;
}

// A punch row, made whole before it goes anywhere. Clicks reach the rows through one pair of
// listeners on the table body (wireControls), so a row costs nothing to wire. Its weekday is
// asked for as it is made: the totals that follow then find its date answered.
function punchRow(cells) {
  const row = document.createElement('tr');
  for (const text of cells) row.insertCell().textContent = String(text);
  weekdayOf(cells[0]);
  return row;
}

function insertPunchRow(cells) {
  // Rows shift down under a new top row; keep the selection on the same row.
  const selected = selectedRowElement();
  // In front of the first row: the body's insertRow(0) counts the rows it already has.
  el.punchRows.prepend(punchRow(cells));
  if (selected) state.selectedRow = selected.rowIndex;
}

function punchRowOf(e) {
  const row = e.target.closest('tr');
  return row && row.parentElement === el.punchRows ? row : undefined;
}

function onRowClick(e) {
  const row = punchRowOf(e);
  if (row && !state.rowsLocked) selectRow(row);
}

function onRowDoubleClick(e) {
  const row = punchRowOf(e);
  if (!row || state.rowsLocked) return;
  selectRow(row);
  requestModify();
}

function emptyTable() {
  clearSelection();
  el.punchRows.replaceChildren();
  tableChanged();
}

function durationParts(total) {
  const at = total.indexOf(':');
  const hours = at < 0 ? total : total.slice(0, at);
  const minutes = at < 0 ? '' : total.slice(at + 1);
  return [Number(hours) || 0, Number(minutes) || 0];
}

function formatDuration(hours, minutes) {
  // On the quarter-hour grid every duration is a multiple of 15 minutes, so "more than 45"
  // means a full hour or more.
  while (minutes > 45) {
    minutes -= 60;
    hours += 1;
  }
  return hours + ':' + String(minutes).padStart(2, '0');
}

// The answer of a command whose answer depends on nothing but `key`, asked the first time
// and taken from `memory` after that; a refusal is kept as undefined. Both commands kept this
// way read only their text, so the same text is always answered the same: a date that cannot
// be read is refused again and again, and counts nowhere, whether asked or remembered.
function remembered(memory, key, cmd, args) {
  let answer = memory.get(key);
  if (answer === undefined) {
    answer = invoke(cmd, args).catch((reason) => {
      reportError(cmd + ' refused ' + JSON.stringify(key) + ': ' + reason);
      return undefined;
    });
    memory.set(key, answer);
  }
  return answer;
}

function weekdayOf(date) {
  if (!knownWeekdays.has(date)) {
    remembered(knownWeekdays, date, 'get_weekday', {date})
        .then((weekday) => answeredWeekdays.set(date, weekdays.indexOf(weekday)));
  }
  return knownWeekdays.get(date);
}

// The seven dates ("%Y-%m-%d") of the week that ends on `weekEndDate`; none when that is not
// written as a date.
function datesOfWeek(weekEndDate) {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(weekEndDate));
  if (!parts) return [];
  const end = Date.UTC(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]));
  return [6, 5, 4, 3, 2, 1, 0].map(
      (back) => new Date(end - back * 86400000).toISOString().slice(0, 10));
}

// A pass over the table after a change: its dates and totals, the dates' weekdays, the sums.
// A read's rows are not counted here but as they arrive (countRow).
function updateTotals() { totalsOfTable(++totalsPass); }

async function totalsOfTable(pass) {
  const rows =
      Array.from(el.punchRows.rows, (row) => [row.cells[0].textContent, row.cells[3].textContent]);
  const dates = [...new Set(rows.map(([date]) => date))];
  const dayOf = new Map(await Promise.all(
      dates.map(async (date) => [date, weekdays.indexOf(await weekdayOf(date))])));
  if (pass !== totalsPass) return;
  const sums = noSums();
  for (const [date, total] of rows) addDuration(sums, dayOf.get(date), total);
  showTotals(sums);
}

// Per weekday, the hours and the minutes of its punches, each added up on its own.
function noSums() { return weekdays.map(() => [0, 0]); }

// A punch whose date has no weekday (`day` -1) counts nowhere.
function addDuration(sums, day, total) {
  if (day < 0) return;
  const [hours, minutes] = durationParts(total);
  sums[day][0] += hours;
  sums[day][1] += minutes;
}

function showTotals(sums) {
  let weekHours = 0;
  let weekMinutes = 0;
  sums.forEach(([hours, minutes], day) => {
    totalCells[day].textContent = formatDuration(hours, minutes);
    weekHours += hours;
    weekMinutes += minutes;
  });
  weekTotalCell.textContent = formatDuration(weekHours, weekMinutes);
}

// ---- Add, delete, modify

// Add Punch waits for the back end several times; in its turn, two quick presses cannot both
// pass the overlap check before either row is in the table, nor can a row go into a sheet that
// a load is replacing.
function addPunch() {
  if (state.controlsLocked) return;
  inTurn('Add Punch', addPunchNow);
}

function timeIndex(value) { return times.findIndex((time) => time.value === value); }

function time24(text) {
  return remembered(knownTimes24, text, 'convert_time', {timeProvided: text, format: '24'});
}

async function addPunchNow() {
  el.message.classList.add('hidden');
  const start = el.startTime.value;
  const end = el.endTime.value;
  if (!(timeIndex(start) < timeIndex(end))) {
    showMessage('Invalid time selection!');
    return;
  }
  const cache = await readCache(folders.config);
  const date = el.date.value;
  // The week of the sheet on screen, which the cache may not have been able to store.
  if (!(await isWithinPeriod(state.weekEndDate, date))) {
    showMessage('Date outside of period!');
    return;
  }
  for (const cells of punchRows().map(cellTexts)) {
    if (cells[0] !== date) continue;
    const startTimeB = await time24(cells[1]);
    const endTimeB = await time24(cells[2]);
    let overlapping;
    try {
      // A row with unreadable times (a file edited by hand) cannot be compared.
      if (startTimeB === undefined || endTimeB === undefined) throw 'unreadable times';
      overlapping = await invoke(
          'is_time_overlapping', {startTimeA: start, endTimeA: end, startTimeB, endTimeB});
    } catch (reason) {
      reportError('Overlap test skipped a row: ' + reason);
      continue;
    }
    if (overlapping) {
      showMessage('Time overlaps with existing punch!');
      return;
    }
  }
  const total = await invoke('calculate_time', {startTime: start, endTime: end});
  const start12 = await invoke('convert_time', {timeProvided: start, format: '12'});
  const end12 = await invoke('convert_time', {timeProvided: end, format: '12'});
  clearSelection();
  // The cells go in as the sheet file will hold them, so the table shows what a reload shows.
  insertPunchRow([
    date, start12, end12, total, el.ticket.value, el.category.value, el.organization.value,
    el.note.value.replace(/[|^]/g, '~')
  ].map((cell) => sheetField(cell)));
  updateTotals();
  sheetChanged();
  el.ticket.value = '';
  el.note.value = '';
  if (cache.autoTime === true) el.startTime.value = el.endTime.value;
}

function deletePunch() {
  if (state.controlsLocked) return;
  const row = selectedRowElement();
  if (!row) return;
  console.log('Delete row ' + state.selectedRow);
  row.remove();
  state.selectedRow = 0;
  sheetChanged();
  updateTotals();
}

function inTable(row) { return row !== undefined && row.parentElement === el.punchRows; }

async function requestModify() {
  const row = selectedRowElement();
  if (!row) return;
  modifyTarget = row;
  lockControls(modifyLabel);
  // No prompt will come to send "unlock-controls" for a refused opening.
  if (!(await openPrompt('open_modify_punch'))) releaseLock(modifyLabel);
}

// The row that the prompt was opened for, kept by this page: the selection cannot move while
// the form is locked, but a load or an emptied table can take the row away.
async function sendSelectedRow() {
  const row = modifyTarget;
  if (!inTable(row)) return;
  const cells = cellTexts(row);
  await event.emit('modify-send', {
    // The week that the changed punch must lie in: the sheet's, whatever the cache holds.
    weekEndDate: state.weekEndDate,
    date: cells[0],
    ticket: cells[4],
    category: cells[5],
    startTime: cells[1],
    endTime: cells[2],
    organization: cells[6],
    notes: cells[7],
  });
}

// The modification goes to the row that the prompt was opened for, or to none when that row
// has left the table (a load or an emptied table); no other row changes. The form stays locked
// until the prompt itself sends "unlock-controls" as it closes.
function receiveModification(punch) {
  const row = modifyTarget;
  modifyTarget = undefined;
  return inTurn('Modify', async () => {
    if (!inTable(row)) return;
    const total =
        await invoke('calculate_time', {startTime: punch.startTime, endTime: punch.endTime});
    const start12 = await invoke('convert_time', {timeProvided: punch.startTime, format: '12'});
    const end12 = await invoke('convert_time', {timeProvided: punch.endTime, format: '12'});
    if (!inTable(row)) return;
    const cells = [
      punch.date, start12, end12, total, punch.ticket, punch.category, punch.organization,
      punch.notes
    ];
    cells.forEach((text, i) => (row.cells[i].textContent = sheetField(text)));
    updateTotals();
    sheetChanged();
  });
}

// ---- Save and load

// In its turn: a Save pressed while the start-up load or another load is under way waits for
// it, and asks for a new file only when the sheet then on screen has none. The write is made in
// this same turn, not through a "save-file" to itself, so that a close request that comes right
// after the press finds the save before it.
function saveSheet() {
  if (state.controlsLocked) return Promise.resolve();
  return inTurn('Save', async () => {
    if (state.filePath === 'N/A') {
      // Refused while a new-file prompt is open: one that the menu's New File opened is not
      // this Save's to answer, one that an earlier Save opened still is.
      const waiting = state.newFileForSave;
      state.newFileForSave = true;
      if (!(await openPrompt('open_file_creation_prompt'))) state.newFileForSave = waiting;
    } else {
      await writeSheet();
    }
  });
}

// The sheet on screen as a whole, taken before the first wait: its file, its week, its rows and
// their revision. Only the profile comes from the cache. Gives whether the file was written;
// the sheet is saved then only when nothing changed in the table meanwhile.
async function writeSheet() {
  if (state.filePath === 'N/A') return false;
  const filePath = state.filePath;
  const fileName = state.fileName;
  const weekEndDate = state.weekEndDate;
  const revision = state.revision;
  const lines = punchRows().map((row) => punchLine(cellTexts(row)));
  console.log('SAVING...');
  try {
    const cache = await readCache(folders.config);
    const rows = [headerLine({...cache, weekEndDate}), ...lines];
    await invoke('write_to_file', {rows, filePath});
  } catch (reason) {
    // Nothing reached the disk, so the sheet stays unsaved and closing still asks.
    reportError('Saving failed: ' + reason);
    showMessage(saveFailure);
    await showTitle();
    return false;
  }
  diskHolds(filePath, revision);
  // The sheet is on disk: an earlier save's failure no longer holds. A cache that cannot take
  // the file's name is told, and the save still ends as one.
  if (el.message.textContent === saveFailure) el.message.classList.add('hidden');
  await storeInCache({lastFile: filePath.includes(folders.program) ? fileName : 'N/A'});
  const stamp = await invoke('get_timestamp');
  await composeTitle('Tallyhall ' + version + ' - ' + fileName + ' - Saved At: ' + stamp);
  console.log('SAVED!');
  return true;
}

function lastComponent(fullPath) {
  const at = fullPath.lastIndexOf(sep);
  return at < 0 ? fullPath : fullPath.slice(at + 1);
}

// Empties the table and lets the back end's row events refill it. The reader sends its week
// and rows before it answers, so every event of this read arrives while `activeRead` is this
// read's; its week becomes the sheet's (and the cache's) with its rows, once they are all in.
// When the reader refuses the file, nothing is current any more, so a later save cannot write
// the emptied table over it, and the week stays the one before; otherwise the title names the
// file. The title and the cache's record of `recorded` (the loaded file's name) are asked for
// right behind the read, so the rows wait for neither; the read's end waits for both. The
// sheet's week is the page's once the reader has answered, whether or not the cache can store
// it (storeInCache). A sheet read whole is saved: its file holds the table. After a refusal no
// file is current, and only an empty table is saved.
async function readSheet(expectedWeekEndDate, recorded = undefined) {
  emptyTable();
  // The emptied table's totals at once; a pass that still waits from before must not follow.
  ++totalsPass;
  showTotals(noSums());
  // A sheet is most often of the week that the cache names. Asked before the reader runs,
  // that week's weekdays are answered before its rows arrive, and each row is counted as it
  // comes; asked as the rows arrive, they are answered only after the last one.
  for (const date of datesOfWeek(expectedWeekEndDate)) weekdayOf(date);
  // The read's rows gather outside the table and go into it together once the reader has
  // answered, after its last row event. `sums` are theirs while `counted` holds (every row's
  // weekday was answered as it came).
  const read = {
    weekEndDate: undefined,
    rows: document.createDocumentFragment(),
    sums: noSums(),
    counted: true
  };
  activeRead = read;
  const reading = invoke('read_from_file', {filePath: state.filePath});
  const stored = recorded === undefined ? Promise.resolve(true) : storeInCache(recorded);
  let refusal;
  try {
    await reading;
  } catch (reason) {
    refusal = reason;
  }
  activeRead = undefined;
  // Rows that a refused read sent before it failed stay, as they always did.
  el.punchRows.prepend(read.rows);
  tableChanged();
  if (read.counted) {
    ++totalsPass;
    showTotals(read.sums);
  } else {
    // A row's weekday was still being asked when it came.
    updateTotals();
  }
  if (refusal !== undefined) {
    reportError('Reading ' + state.filePath + ' failed: ' + refusal);
    const name = state.fileName;
    state.filePath = 'N/A';
    state.fileName = 'Unsaved File';
    await fileBecameCurrent(state.filePath);
    await composeTitle('Tallyhall ' + version);
    // A cache that could not be written is on standard error; the label tells of the sheet.
    await stored;
    showMessage('The sheet ' + name + ' could not be read!');
    return;
  }
  diskHolds(state.filePath, state.revision);
  // A failed title change never rejects.
  const titled = titleWithFile();
  if (read.weekEndDate !== undefined) state.weekEndDate = read.weekEndDate;
  // One rewrite of the cache after the other, each reading what the one before wrote; a name
  // that the first could not store is tried once more with the week.
  const changes = (await stored) ? {} : {...recorded};
  if (read.weekEndDate !== undefined) changes.weekEndDate = read.weekEndDate;
  if (Object.keys(changes).length > 0) await storeInCache(changes);
  await titled;
}

// With "ifSaved" the sheet is loaded only if nothing of the sheet on screen would be lost, as
// decided in this turn; gives whether it was loaded.
async function loadFile(payload) {
  if (payload.ifSaved === true && !isSaved()) return false;
  const fileName = lastComponent(payload.path);
  state.filePath = payload.path;
  state.fileName = fileName;
  // The cache is told of the new sheet ("lastFile") right behind the read, not before it: the
  // back end takes the rewrite after the read, so the rows do not wait for it. The turn waits
  // for it before the week's rewrite and before it ends. A cache that cannot be rewritten
  // leaves the loaded sheet on screen, with its week, and the label says why.
  await readSheet(state.weekEndDate, {lastFile: fileName});
  return true;
}

function addRow(payload) {
  if (!activeRead) {
    reportError('A row outside a load of this page was left out');
    return;
  }
  const cells = payload.row;
  activeRead.rows.prepend(punchRow(cells));
  countRow(activeRead, cells);
}

// Adds a read's row to the read's sums, so that the totals are there with the rows, without a
// pass over the table; a row whose weekday has not been answered yet leaves that to a pass.
function countRow(read, cells) {
  if (!read.counted) return;
  const day = answeredWeekdays.get(String(cells[0]));
  if (day === undefined) {
    read.counted = false;
  } else {
    addDuration(read.sums, day, String(cells[3] ?? ''));
  }
}

// The new-file prompt names the file and its week; this page makes them the sheet's and records
// both in the cache, in its turn, so that no load or save of its own can come between or undo
// them. A cache that cannot take them leaves the new file current all the same, with its week:
// the old file stayed current once, and the table that the menu's New File empties next was
// then saved over it. With "clearTable" (the menu's New File) the table is emptied in the same
// turn, and with "ifSaved" all of it is done only if nothing of the sheet on screen would be
// lost, as decided in this turn; gives whether it was done.
async function setCurrentFile(payload) {
  if (payload.ifSaved === true && !isSaved()) return false;
  const changes = {lastFile: payload.fileName};
  if (typeof payload.weekEndDate === 'string') changes.weekEndDate = payload.weekEndDate;
  state.fileName = payload.fileName;
  state.filePath = folders.timesheets + payload.fileName;
  if (changes.weekEndDate !== undefined) state.weekEndDate = changes.weekEndDate;
  if (payload.clearTable === true) {
    emptyTable();
    updateTotals();
  }
  await fileBecameCurrent(state.filePath);
  const titled = titleWithFile();
  await storeInCache(changes);
  await titled;
  return true;
}

function clearTable() {
  emptyTable();
  updateTotals();
  return showTitle();
}

// ---- Shortcuts

const shortcuts = [['CommandOrControl+S', () => saveSheet()], ['Delete', () => deletePunch()]];

// Taken once, for the page's life: the shell gives a shortcut only the keys that X gives this
// window, so the shortcuts need not follow the window's focus. Taking and letting go of them
// on every focus change lost the keys pressed while the page caught up, and those of every
// focus move that the toolkit reports no change for.
async function registerShortcuts() {
  for (const [name, handler] of shortcuts) {
    if (!(await globalShortcut.isRegistered(name))) await globalShortcut.register(name, handler);
  }
}

// ---- Start-up

async function loadStartupState() {
  for (const folder of [folders.timesheets, folders.config]) {
    if (!(await fs.exists(folder))) await fs.createDir(folder, {recursive: true});
  }
  // A cache that cannot be read as one (reported on standard error) is taken as a missing one.
  const cache = await readConfigIfUsable(folders.config, 'cache.json');
  if (cache) {
    // The sheet name is taken from the cache as read here: the rewrite drops the older key.
    state.weekEndDate = cache.weekEndDate ?? 'N/A';
    if (!('debug' in cache)) await storeInCache({debug: false});
    if (!('username' in cache)) {
      lockControls(syncLabel);
      await openPrompt('open_sync_data');
    } else {
      const name = 'lastFile' in cache ? cache.lastFile : cache.currentFile;
      if (typeof name === 'string' && name !== 'N/A') {
        const candidate = folders.timesheets + name;
        console.log('Checking cached file: ' + candidate);
        if (await fs.exists(candidate)) {
          state.filePath = candidate;
          state.fileName = name;
          await readSheet(cache.weekEndDate);
        } else {
          console.log('Invalid timesheet file in cache, using blank timesheet.');
        }
      } else {
        console.log('No timesheet file found in cache, using blank timesheet.');
      }
    }
  } else {
    lockControls(syncLabel);
    await openPrompt('open_sync_data');
  }
  // The week the page holds is the one a load most often brings and Add Punch works in: its
  // weekdays are asked now, so that neither waits for them.
  for (const date of datesOfWeek(state.weekEndDate)) weekdayOf(date);
  console.log(punchRows().length + ' rows loaded');
}

function onClickOutside(e) {
  if (state.rowsLocked) return;
  const target = e.target;
  if (target.closest('td, th') || target === el.modify || target === el.del) return;
  clearSelection();
}

function wireControls() {
  el.settings.addEventListener('click', () => {
    if (!state.controlsLocked) openPrompt('open_settings');
  });
  el.save.addEventListener('click', () => saveSheet().catch(logFailure('Save')));
  el.add.addEventListener('click', addPunch);
  el.del.addEventListener('click', deletePunch);
  el.modify.addEventListener('click', () => {
    if (!state.controlsLocked) requestModify().catch(logFailure('Modify'));
  });
  el.startTime.addEventListener('change', selectionChanged);
  el.endTime.addEventListener('change', selectionChanged);
  el.ticket.addEventListener('keypress', (e) => {
    if (!/^[0-9]$/.test(e.key)) e.preventDefault();
  });
  el.punchRows.addEventListener('click', onRowClick);
  el.punchRows.addEventListener('dblclick', onRowDoubleClick);
  document.addEventListener('click', onClickOutside);
}

// The questions about the sheet are answered in their turns, after the steps before them. A
// question with a "saveId" gets that id back; one without gets the answer that it always got.
async function tellSaveStatus(request) {
  const saveId = request?.saveId;
  await event.emit(
      'send-save-status',
      typeof saveId === 'string' ? saveStatus(saveId, true) : {isSaved: isSaved()});
}

// An asker with an id listens before it asks and is answered at once, with the saved state; one
// without starts listening only once its question has gone out, so it is answered 150 ms later.
async function tellCurrentFile(request) {
  const saveId = request?.saveId;
  if (typeof saveId === 'string') {
    await event.emit('send-current-file', {data: state.filePath, isSaved: isSaved(), saveId});
    return;
  }
  await sleep(150);
  await event.emit('send-current-file', {data: state.filePath});
}

// The close request takes its turn like any step, so that a save pressed or asked for before it
// has written (or failed) by the time it decides, and holds the turn while its question is up.
// The window closes at once only when the sheet is saved then.
async function decideClose(request) {
  const endTurn = await turnWithin('Close request', closeWaitLimit);
  try {
    if (endTurn === undefined) {
      reportError(
          'The steps before the close request did not end within ' + closeWaitLimit / 1000 +
          ' s; asking');
    } else if (isSaved()) {
      return;
    }
    const ok = await dialog.confirm(closeQuestion, {cancelIsDefault: true});
    if (!ok) request.preventDefault();
  } finally {
    endTurn?.();
  }
}

function listenAll() {
  const on = (name, handler) => event.listen(name, (e) => {
    Promise.resolve().then(() => handler(e.payload, e)).catch(logFailure('Handling ' + name));
  });
  // Steps that change the sheet as a whole wait for the steps before them.
  const inTurnOn = (name, handler) => on(name, (payload) => inTurn(name, () => handler(payload)));
  return Promise.all([
    inTurnOn('load-file', answering(loadFile)),
    // A sheet's rows come by the thousand: each goes in as it arrives, with no promise of its
    // own.
    event.listen(
        'add-row',
        (e) => {
          try {
            addRow(e.payload);
          } catch (reason) {
            logFailure('Handling add-row')(reason);
          }
        }),
    on('modify-loaded', sendSelectedRow),
    on('modify-receive', receiveModification),
    // The event names the window that sent it; only a prompt that locked the form unlocks it.
    on('unlock-controls', (payload, e) => releaseLock(e.windowLabel)),
    inTurnOn('clear-table', clearTable),
    inTurnOn('set-cur-file', answering(setCurrentFile)),
    inTurnOn('save-file', answering(writeSheet)),
    on('file-creation-prompt-ready',
       async () => {
         if (!state.newFileForSave) return;
         await event.emit('new-file-type', {isSaving: true});
         state.newFileForSave = false;
       }),
    appWindow.onCloseRequested(decideClose),
    on('week-end-date',
       (payload) => {
         if (activeRead) activeRead.weekEndDate = payload.date;
       }),
    on('refresh-lists', refreshLists),
    inTurnOn('get-save-status', tellSaveStatus),
    inTurnOn('get-current-file', tellCurrentFile),
  ]);
}

async function whenLoaded() {
  try {
    await computeFolders();
    await guardDevShortcuts(folders.config);
    version = await app.getVersion();
    await composeTitle('Tallyhall ' + version);
    await registerShortcuts().catch(logFailure('Shortcuts'));
    await listenAll();
    await loadStartupState();
  } finally {
    // Whatever start-up could do is done: the steps that waited for it take their turns.
    startedUp();
  }
  el.date.value = await invoke('get_date');
}

// Before the page has loaded: lists, buttons, and the load handler.
wireControls();
const loaded = documentLoaded();
computeFolders()
    .then(fillLists)
    .catch(logFailure('Filling the lists'))
    .then(() => loaded)
    .then(whenLoaded)
    .catch(logFailure('Start-up'));
