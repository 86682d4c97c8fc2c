// The menu: starts a new sheet, loads a sheet file, opens the server prompts and keeps the
// "Auto Advance Time" setting. It holds no sheet data; the main window answers its questions
// about the sheet through events.
import {closePromptWindow, documentLoaded, guardDevShortcuts, logFailure, openPrompt, programFolders, reportError, rewriteCache} from '/assets/functions.js';
import {dialog, event} from '/assets/shell.js';

const loadQuestion =
    'Are you sure you would like to load this file? All unsaved progress will be lost.';
const submitQuestion = 'You must save any changes to the sheet before continuing. Save now?';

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

function showMessage(text) {
  el.message.textContent = text;
  el.message.classList.remove('hidden');
}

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
  if (!state.isSaved && !(await dialog.confirm(loadQuestion))) return;
  await event.emit('load-file', {path: chosen});
  await closeMenu();
}

async function submitSheet() {
  if (!state.isSaved) {
    if (!(await dialog.confirm(submitQuestion))) return;
    await event.emit('save-file');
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
  on(el.submitSheet, 'Submit Sheet', submitSheet);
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
