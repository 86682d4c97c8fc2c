// The menu: starts a new sheet, loads a sheet file, opens the server prompts and keeps the
// "Auto Advance Time" setting. It holds no sheet data and keeps no copy of the main window's
// saved state: each press that depends on it asks the main window then (askMainWindow).
import {askMainWindow, closePromptWindow, documentLoaded, guardDevShortcuts, logFailure, mainWindowSilent, oneAtATime, openPrompt, programFolders, reportError, rewriteCache, saveFirst} from '/assets/functions.js';
import {dialog, event} from '/assets/shell.js';

const loadQuestion =
    'Are you sure you would like to load this file? All unsaved progress will be lost.';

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

// The label as the shared helpers use it: a text of a kind, or none to hide it.
function show(text, kind) {
  if (text === undefined) {
    hideMessage();
  } else {
    showMessage(text, kind);
  }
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

// The main window loads the chosen file in its turn only if nothing of its sheet would be lost
// then ("ifSaved"), so that no change can slip in between its answer and the load; otherwise
// the user is asked, and OK loads whatever the table holds by then.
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
  const answer = await askMainWindow('load-file', {path: chosen, ifSaved: true});
  if (answer === undefined) {
    showMessage(mainWindowSilent);
    return;
  }
  if (answer.done !== true) {
    if (!(await dialog.confirm(loadQuestion, {cancelIsDefault: true}))) return;
    await event.emit('load-file', {path: chosen});
  }
  await closeMenu();
}

// The submit prompt opens once the main window says that its sheet is on disk as it stands,
// at once or after the save that the user agreed to. The prompt asks again at its own Submit.
async function submitSheet() {
  const status = await askMainWindow('get-save-status');
  if (status === undefined) {
    showMessage(mainWindowSilent);
    return;
  }
  hideMessage();
  if (status.isSaved !== true && !(await saveFirst(show))) return;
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
}

async function whenLoaded() {
  folders = await programFolders();
  el.form.addEventListener('submit', (e) => e.preventDefault());
  const cache = await guardDevShortcuts(folders.config);
  el.autoTime.checked = cache?.autoTime === true;
}

wireControls();
listenAll();
documentLoaded().then(whenLoaded).catch(logFailure('Start-up'));
