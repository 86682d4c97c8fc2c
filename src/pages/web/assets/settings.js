// The menu: starts a new sheet, loads a sheet file, opens the server prompts and keeps the
// "Auto Advance Time" setting. It holds no sheet data; the main window answers its questions
// about the sheet through events.
import {closePromptWindow, documentLoaded, guardDevShortcuts, logFailure, oneAtATime, openPrompt, programFolders, reportError, rewriteCache} from '/assets/functions.js';
import {dialog, event} from '/assets/shell.js';

const loadQuestion =
    'Are you sure you would like to load this file? All unsaved progress will be lost.';
const submitQuestion = 'You must save any changes to the sheet before continuing. Save now?';
const sheetNotSaved = 'The sheet could not be saved!';
const noSheetToSave = 'No timesheet is open to save!';
const saveNotAnswered = 'The main window did not answer the save!';
// How long Submit Sheet waits for the main window to say how its save ended. The save takes its
// turn after the main window's steps before it (a load of a long sheet, say), which take a few
// seconds at most; a main window that never answers must not hold the menu.
const saveAnswerLimit = 10000;

const el = {
  form: document.getElementById('punch-form'),
  newFile: document.getElementById('button-new-file'),
  openFile: document.getElementById('button-open-file'),
  syncData: document.getElementById('button-sync-data'),
  submitSheet: document.getElementById('button-submit-sheet'),
  missingTimesheets: document.getElementById('button-get-missing-timesheets'),
  autoTime: document.getElementById('auto-time-input'),
  message: document.getElementById('error-msg'),
  close: document.getElementById('button-cancel'),
  save: document.getElementById('button-save'),
};

const state = {
  // The main window's saved flag as its last answer to anyone's "get-save-status" gave it.
  isSaved: false,
  // This menu's New File opened the new-file prompt; only then does the menu answer it.
  pendingNewFile: false,
};
let folders = {config: '', timesheets: ''};
// One open-file dialog at a time: a second press while one is up is ignored.
let choosingFile = false;

function showMessage(text, kind = 'failure') {
  el.message.textContent = text;
  el.message.classList.toggle('progress', kind === 'progress');
  el.message.classList.remove('hidden');
}

function hideMessage() { el.message.classList.add('hidden'); }

function closeMenu() { return closePromptWindow('settings', true); }

// A refused opening leaves the flag as it was: a prompt that the main window's Save opened is
// not this menu's to answer (or the menu would answer the next prompt too), while one that an
// earlier press of New File opened still is.
async function newFile() {
  const waiting = state.pendingNewFile;
  state.pendingNewFile = true;
  if (!(await openPrompt('open_file_creation_prompt'))) state.pendingNewFile = waiting;
}

async function loadFile() {
  if (choosingFile) return;
  choosingFile = true;
  let chosen;
  try {
    chosen = await dialog.open({
      multiple: false,
      defaultPath: folders.timesheets,
      filters: [{name: 'Timesheet', extensions: ['qmrk']}],
    });
  } finally {
    choosingFile = false;
  }
  if (typeof chosen !== 'string') return;
  if (!state.isSaved && !(await dialog.confirm(loadQuestion, {cancelIsDefault: true}))) return;
  await event.emit('load-file', {path: chosen});
  await closeMenu();
}

function randomId() {
  return Array
      .from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0'))
      .join('');
}

// Asks the main window to save its sheet and waits for its answer to this very save (its id
// tells it from the answers to other windows' questions): the saved flag as the save left it,
// true only when the sheet on screen is on disk. Gives whether it is; otherwise says why not.
async function saveInMainWindow() {
  const saveId = randomId();
  let stopListening = () => {};
  let timer;
  const answered = new Promise((resolve) => {
    stopListening = event.listen('send-save-status', (e) => {
      if (e.payload?.saveId === saveId) resolve(e.payload);
    });
    timer = setTimeout(() => resolve(undefined), saveAnswerLimit);
  });
  showMessage('Saving...', 'progress');
  let status;
  try {
    await event.emit('save-file', {saveId});
    status = await answered;
  } finally {
    stopListening();
    clearTimeout(timer);
  }
  if (status?.isSaved === true) {
    hideMessage();
    return true;
  }
  if (status === undefined) {
    reportError('Submit Sheet: no answer to the save within ' + saveAnswerLimit / 1000 + ' s');
    showMessage(saveNotAnswered);
  } else {
    showMessage(status.hasFile === false ? noSheetToSave : sheetNotSaved);
  }
  return false;
}

// Only a sheet saved as it stands on screen is submitted: when the save before it fails, the
// submit prompt does not open.
async function submitSheet() {
  if (!state.isSaved) {
    if (!(await dialog.confirm(submitQuestion))) return;
    if (!(await saveInMainWindow())) return;
  }
  await openPrompt('open_submit_sheet');
}

async function saveSetting() {
  try {
    await rewriteCache(folders.config, {autoTime: el.autoTime.checked});
  } catch (reason) {
    // Without a profile there is no cache to keep the setting in; the menu stays open.
    reportError('Saving the setting failed: ' + reason);
    showMessage('The setting could not be saved!');
    return;
  }
  await closeMenu();
}

function wireControls() {
  const on = (element, what, action) =>
      element.addEventListener('click', () => action().catch(logFailure(what)));
  on(el.newFile, 'New File', newFile);
  on(el.openFile, 'Load File', loadFile);
  on(el.syncData, 'Sync Data', () => openPrompt('open_sync_data'));
  // One press at a time: a second press while the first waits for its question or its save
  // does nothing.
  on(el.submitSheet, 'Submit Sheet', oneAtATime(submitSheet));
  on(el.missingTimesheets, 'Missing Timesheets',
     () => openPrompt('open_missing_timesheets_prompt'));
  on(el.close, 'Close', closeMenu);
  on(el.save, 'Save', saveSetting);
  el.autoTime.addEventListener('click', () => console.log('Auto time: ' + el.autoTime.checked));
}

function listenAll() {
  event.listen('close-settings', () => closeMenu().catch(logFailure('close-settings')));
  event.listen('file-creation-prompt-ready', () => {
    if (!state.pendingNewFile) return;
    state.pendingNewFile = false;
    event.emit('new-file-type', {isSaving: false}).catch(logFailure('new-file-type'));
  });
  event.listen('send-save-status', (e) => (state.isSaved = e.payload.isSaved === true));
}

async function whenLoaded() {
  folders = await programFolders();
  el.form.addEventListener('submit', (e) => e.preventDefault());
  const cache = await guardDevShortcuts(folders.config);
  await event.emit('get-save-status');
  el.autoTime.checked = cache?.autoTime === true;
}

// Listeners first, so the main window's answer to "get-save-status" is not missed.
wireControls();
listenAll();
documentLoaded().then(whenLoaded).catch(logFailure('Start-up'));
