// Helpers shared by every page: the program's folders, reading the config files in their
// shapes and writing the profile cache, failures on standard error, the developer-key guard,
// filling selects, opening and closing a prompt, asking the main window about its sheet, the
// period test, the quoted-field splitter, the user texts for server failures, failure traces,
// one-press-at-a-time handlers, and timed and load waits.
import {times} from '/assets/lists.js';
import {dialog, event, fs, invoke, log, path} from '/assets/shell.js';

// The program folder under the Documents folder and its "config" and "timesheets" folders,
// each ending with the platform's separator, so file names are appended as they are.
export async function programFolders() {
  const sep = path.sep;
  const program = (await path.documentDir()) + 'Quillmar' + sep + 'tallyhall' + sep;
  return {program, config: program + 'config' + sep, timesheets: program + 'timesheets' + sep};
}

// The fixed key order of "cache.json"; readers elsewhere rely on nothing else, but the file is
// compared byte for byte in tests and diffs, so the order never changes.
const cacheKeys =
    ['lastFile', 'nameLast', 'nameFirst', 'email', 'username', 'weekEndDate', 'autoTime', 'debug'];

// Writes config folder + "cache.json" from the eight values in key order. A value the caller
// does not have (undefined or null) leaves its key out rather than writing null.
export async function writeCache(configDir, ...values) {
  const cache = {};
  cacheKeys.forEach((key, i) => {
    if (values[i] !== undefined && values[i] !== null) cache[key] = values[i];
  });
  const text = JSON.stringify(cache);
  console.log('Writing to cache...');
  console.log(text);
  await fs.writeTextFile(configDir + 'cache.json', text);
}

// What each file of the config folder must hold to be used: the cache one JSON object, a list
// file an array of [value, text] rows of two strings. A file that was cut short, or written by
// something else, fails its test rather than reaching a page as something it is not.
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isListRows = (value) => Array.isArray(value) &&
    value.every(
        (row) => Array.isArray(row) && row.length === 2 &&
            row.every((text) => typeof text === 'string'));
const configShapes = {
  'cache.json': {fits: isObject, holds: 'a JSON object'},
  'organizations.json': {fits: isListRows, holds: 'a JSON array of [value, text] rows'},
  'categories.json': {fits: isListRows, holds: 'a JSON array of [value, text] rows'},
};

// A config file's content in its shape; rejects with a text when the file is missing or
// unreadable, is not JSON or has another shape, which ends the caller's handler there.
async function readConfigFile(configDir, name) {
  const text = await fs.readTextFile(configDir + name);
  let value;
  try {
    value = JSON.parse(text);
  } catch (reason) {
    throw name + ' is not JSON: ' + reason.message;
  }
  if (!configShapes[name].fits(value)) throw name + ' does not hold ' + configShapes[name].holds;
  return value;
}

// The cache as an object.
export function readCache(configDir) { return readConfigFile(configDir, 'cache.json'); }

// The config file in its shape, or undefined when it is missing. A file that exists but cannot
// be read in its shape also gives undefined, with a line on standard error: the callers go on
// as they do without the file (the form locked, the sync prompt asked for), so that a cache or
// list cut short by a kill never leaves a page that silently does nothing.
export async function readConfigIfUsable(configDir, name) {
  if (!(await fs.exists(configDir + name))) return undefined;
  try {
    return await readConfigFile(configDir, name);
  } catch (reason) {
    reportError(configDir + name + ' cannot be used and is taken as missing: ' + reason);
    return undefined;
  }
}

// Every failure that a page reports goes here, once: to the console and, through the shell, to
// the program's standard error as one line with the window's label, since the console alone
// reaches no stream of the program. What is reported must never hold a password: a call's
// arguments are never part of it.
export function reportError(text) {
  console.error(text);
  log.error(text).catch((reason) => console.error('No line on standard error: ' + reason));
}

// Reads the cache anew and writes it back with only the given keys changed, so a writer never
// undoes what another window wrote meanwhile.
export async function rewriteCache(configDir, changes) {
  await writeCacheFrom(configDir, {...(await readCache(configDir)), ...changes});
}

// `writeCache` with the values taken from an object by key; other keys are dropped. Only
// `rewriteCache` calls it, with the file as read right before: an object read earlier would
// write back what another window changed meanwhile.
function writeCacheFrom(configDir, cache) {
  return writeCache(configDir, ...cacheKeys.map((key) => cache[key]));
}

// Every page at load: the developer keys stay usable only when the cache says "debug" true; a
// missing or unreadable cache, or a missing or false key, blocks them. Gives the cache as read
// (undefined when missing or unreadable), so a page need not read it again at load.
export async function guardDevShortcuts(configDir) {
  let cache;
  if (await fs.exists(configDir + 'cache.json')) {
    cache = await readCache(configDir).catch(() => undefined);
  }
  if (cache?.debug !== true) blockDevShortcuts();
  return cache;
}

// Keeps users away from the context menu and the reload keys, which would reload a page and
// lose its state. Ctrl+Shift+R reports the key "R" and is left alone on purpose.
export async function blockDevShortcuts() {
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('keydown', (e) => {
    if (e.key === 'F5' || (e.key === 'r' && (e.ctrlKey || e.metaKey))) e.preventDefault();
  });
}

// One option per list row [value, text], in row order; the texts come from files and the
// server, so they are set as plain text.
export function fillSelect(select, rows) {
  select.replaceChildren();
  for (const [value, text] of rows) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = text;
    // The box cuts a long text off; the title keeps the whole of it.
    option.title = text;
    select.append(option);
  }
}

// The 96 quarter hours, "09:00" selected.
export function fillTimes(select) {
  select.replaceChildren();
  for (const time of times) {
    const option = document.createElement('option');
    option.value = time.value;
    option.textContent = time.text;
    select.append(option);
  }
  select.value = '09:00';
}

// Opens a prompt over the main window's client-area corner, as every opener does; true when
// it opened. A prompt that is already open refuses a second one and the open one serves, so the
// refusal is only traced; an opener that waits for its prompt's readiness learns of it here.
export async function openPrompt(command) {
  try {
    const x = await invoke('get_window_position', {windowName: 'main', axis: 'x'});
    const y = await invoke('get_window_position', {windowName: 'main', axis: 'y'});
    await invoke(command, {x, y});
    return true;
  } catch (reason) {
    console.log(command + ' refused: ' + reason);
    return false;
  }
}

// A prompt closes itself. With unlock, the main window hears "unlock-controls" first, so its
// form is usable again by the time the prompt has gone.
export async function closePromptWindow(label, unlock) {
  if (unlock) await event.emit('unlock-controls');
  invoke('close_window', {
    windowName: label
  }).catch((reason) => reportError('close_window failed: ' + reason));
}

// ---- Asking the main window about its sheet

// How long a page waits for the main window's answer about its sheet. The main window answers
// in its turn, after the steps before it (a load or a save of a long sheet, a few seconds at
// most); one that never answers must not hold the asking page, and its silence is never taken
// for a saved sheet.
const answerLimit = 10000;

export const mainWindowSilent = 'The main window did not answer!';
export const saveFirstQuestion =
    'You must save any changes to the sheet before continuing. Save now?';
const sheetNotSaved = 'The sheet could not be saved!';
const noSheetToSave = 'No timesheet is open to save!';
const saveNotAnswered = 'The main window did not answer the save!';

function randomId() {
  return Array
      .from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0'))
      .join('');
}

// Sends the event `name` with `payload` and a fresh "saveId", and gives the payload of the main
// window's answer, the event `answer` that carries the same id (the id tells it from answers to
// other windows' questions), or undefined when none came within the limit. The main window
// decides in its turn, on the sheet as it stands then (docs/pages.md, "Asking the main window").
export async function askMainWindow(name, payload = {}, answer = 'send-save-status') {
  const saveId = randomId();
  let stopListening = () => {};
  let timer;
  const answered = new Promise((resolve) => {
    stopListening = event.listen(answer, (e) => {
      if (e.payload?.saveId === saveId) resolve(e.payload);
    });
    timer = setTimeout(() => resolve(undefined), answerLimit);
  });
  try {
    await event.emit(name, {...payload, saveId});
    const got = await answered;
    if (got === undefined) {
      reportError(name + ': no answer of the main window within ' + answerLimit / 1000 + ' s');
    }
    return got;
  } finally {
    stopListening();
    clearTimeout(timer);
  }
}

// Asks the main window to save its sheet and waits for its answer to this very save: the saved
// state as the save left it, true only when the sheet on screen is on disk. Gives whether it
// is; otherwise says why not. `show(text, kind)` puts a text into the asking page's message
// label, kind 'progress' or 'failure'; without a text it hides the label.
export async function saveInMainWindow(show) {
  show('Saving...', 'progress');
  const status = await askMainWindow('save-file');
  if (status?.isSaved === true) {
    show();
    return true;
  }
  if (status === undefined) {
    show(saveNotAnswered, 'failure');
  } else {
    show(status.hasFile === false ? noSheetToSave : sheetNotSaved, 'failure');
  }
  return false;
}

// Before the sheet goes anywhere it must be on disk as it stands: asks the user to save first
// and, on OK, saves in the main window and waits for it to confirm. Gives whether it saved.
export async function saveFirst(show) {
  if (!(await dialog.confirm(saveFirstQuestion))) return false;
  return saveInMainWindow(show);
}

// Splits at the separator; a single quote at the start of a field (or while quoting) toggles
// quoting and is dropped, so a quoted field may hold the separator.
export async function splitQuoted(text, separator) {
  const fields = [];
  let field = '';
  let quoting = false;
  let previous = '\0';
  for (const c of text) {
    if (c === '\'' && (previous === separator || previous === '\0' || quoting)) {
      quoting = !quoting;
    } else if (quoting || c !== separator) {
      field += c;
    } else {
      fields.push(field);
      field = '';
    }
    previous = c;
  }
  fields.push(field);
  return fields;
}

// The first matching test gives the message. Some codes are matched case-insensitively because
// they come from the messaging client in varying case; the server's own codes are exact.
const errorMessages = [
  {find: ['AUTHORIZATION VIOLATION'], upper: true, message: 'Authentication failed'},
  {find: ['NO RESPONDERS'], upper: true, message: 'No response from the receiving client'},
  {
    find: ['NO ROWS RETURNED BY A QUERY', 'INVALID_LOGIN'],
    upper: true,
    message: 'Invalid credentials'
  },
  {find: ['USER_NOT_FOUND'], upper: false, message: 'User not found'},
  {find: ['TIMESHEET_EXISTS'], upper: false, message: 'Timesheet already exists'},
  {find: ['NO_SHEET_DATA'], upper: false, message: 'Timesheet contains no data'},
  {find: ['DB_CONN_ERR'], upper: false, message: 'The database is down, please try again later'},
  {find: ['INVALID_PERIOD'], upper: false, message: 'Invalid sheet period'},
  {find: ['ERROR: TIMED OUT'], upper: true, message: 'Unable to connect to the NATS server'},
  {
    find: ['VERSION_MISMATCH'],
    upper: true,
    message: 'Version Mismatch - please restart the client to update'
  },
];

export async function describeError(reason) {
  reportError(reason);
  const text = String(reason);
  const upper = text.toUpperCase();
  for (const test of errorMessages) {
    const haystack = test.upper ? upper : text;
    if (test.find.some((needle) => haystack.includes(needle))) return test.message;
  }
  return 'Something went wrong...';
}

// A failure handler that reports what failed and why.
export function logFailure(what) { return (reason) => reportError(what + ': ' + reason); }

// `action` as a handler that ignores calls while an earlier call is still under way, so a
// quick second press cannot send the same thing twice.
export function oneAtATime(action) {
  let running = false;
  return async () => {
    if (running) return;
    running = true;
    try {
      await action();
    } finally {
      running = false;
    }
  };
}

// Whether the back end places `date` in the week that ends on `weekEndDate`; an empty date, a
// missing period or a refusal is outside.
export async function isWithinPeriod(weekEndDate, date) {
  if (date === '') return false;
  const answer =
      await invoke('is_within_period', {period: String(weekEndDate), date}).catch(() => false);
  return answer === true;
}

export function sleep(milliseconds) {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

// Settles once the document has loaded (at once when it already has).
export function documentLoaded() {
  return new Promise((resolve) => {
    if (document.readyState === 'complete')
      resolve();
    else
      window.addEventListener('load', resolve, {once: true});
  });
}
