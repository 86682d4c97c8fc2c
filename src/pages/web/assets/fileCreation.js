// The new-file prompt: names a new sheet after its week's Sunday and the user's names and makes
// it, with its week, the main window's current sheet. Opened by the main window's Save (the
// table is kept and written at once) or by the menu's New File (the table is emptied and
// written at the next save); the opener says which through "new-file-type".
import {askMainWindow, closePromptWindow, documentLoaded, guardDevShortcuts, logFailure, mainWindowSilent, oneAtATime, programFolders, readCache, reportError, sleep} from '/assets/functions.js';
import {dialog, event, fs, invoke} from '/assets/shell.js';

const notSunday = 'Week ending date must be a Sunday';
const discardQuestion =
    'Are you sure you would like to create a new file? Any unsaved progress will be lost.';

const el = {
  form: document.getElementById('punch-form'),
  date: document.getElementById('date-input'),
  message: document.getElementById('error-msg'),
  cancel: document.getElementById('button-cancel'),
  confirm: document.getElementById('button-confirm'),
};

const state = {
  isSaving: false,
};
let folders = {config: '', timesheets: ''};

function showMessage(text) {
  el.message.textContent = text;
  el.message.classList.remove('hidden');
}

function selectionChanged() { el.message.classList.add('hidden'); }

function closePrompt() { return closePromptWindow('file_creation', true); }

// The week-end date, "_", last and first name and ".qmrk", without any white space. The names
// come from the server: path separators are dropped as well, so the file always lies in the
// timesheets folder, and so are control and format characters (a NUL, which no path may hold,
// a bell, a zero-width space), which would make a name that cannot be opened or is not what it
// shows.
function sheetFileName(date, nameLast, nameFirst) {
  const name = date + '_' + (nameLast ?? '') + (nameFirst ?? '') + '.qmrk';
  return name.replace(/[\s/\\\p{Cc}\p{Cf}]/gu, '');
}

function existingFileQuestion(fileName) {
  return 'A timesheet file named ' + fileName +
      ' already exists. It will be replaced when this sheet is saved. Continue?';
}

async function isSunday(date) {
  if (date === '') return false;
  return (await invoke('is_sunday', {date}).catch(() => false)) === true;
}

async function createFile() {
  const date = el.date.value;
  if (!(await isSunday(date))) {
    showMessage(notSunday);
    return;
  }
  let fileName;
  try {
    const cache = await readCache(folders.config);
    fileName = sheetFileName(date, cache.nameLast, cache.nameFirst);
  } catch (reason) {
    reportError('Reading the cache failed: ' + reason);
    showMessage('Sync your profile before creating a file!');
    return;
  }
  // Without this question the next save would silently replace a week recorded earlier.
  if (await fs.exists(folders.timesheets + fileName)) {
    if (!(await dialog.confirm(existingFileQuestion(fileName), {cancelIsDefault: true}))) return;
  }

  // The main window records the new file and its week in the cache, in order with its own
  // loads and saves.
  if (state.isSaving) {
    await event.emit('set-cur-file', {fileName, weekEndDate: date});
    // The main window makes the file current before it is asked to write it.
    await sleep(500);
    await event.emit('save-file');
  } else {
    if (!(await replaceSheet(fileName, date))) return;
    await event.emit('close-settings');
  }
  await closePrompt();
}

// The menu's New File: the main window makes the new file current and empties its table in one
// turn ("clearTable"), and with "ifSaved" only if nothing of its sheet would be lost then, so
// that no change can slip in between its answer and the emptying. Otherwise the user is asked,
// and OK discards whatever the table holds by then. Gives whether the new file is current.
async function replaceSheet(fileName, weekEndDate) {
  const change = {fileName, weekEndDate, clearTable: true};
  const answer = await askMainWindow('set-cur-file', {...change, ifSaved: true});
  if (answer === undefined) {
    showMessage(mainWindowSilent);
    return false;
  }
  if (answer.done === true) return true;
  if (!(await dialog.confirm(discardQuestion, {cancelIsDefault: true}))) return false;
  await event.emit('set-cur-file', change);
  return true;
}

// A Confirm waits for the back end, the cache and perhaps two questions; a second press meanwhile
// is ignored, so one Confirm sends its events once.
const confirmNewFile = oneAtATime(createFile);

function wireControls() {
  el.confirm.addEventListener('click', () => confirmNewFile().catch(logFailure('Confirm')));
  el.cancel.addEventListener('click', () => closePrompt().catch(logFailure('Cancel')));
  el.date.addEventListener('change', selectionChanged);
}

function listenAll() {
  event.listen('new-file-type', (e) => {
    console.log('Payload!');
    state.isSaving = e.payload.isSaving === true;
  });
}

async function whenLoaded() {
  folders = await programFolders();
  await guardDevShortcuts(folders.config);
  // Answered by "new-file-type", which the listener above already waits for.
  await event.emit('file-creation-prompt-ready');
  el.date.value = await invoke('get_week_end_date');
}

wireControls();
listenAll();
documentLoaded().then(whenLoaded).catch(logFailure('Start-up'));
