// What the three log-in prompts (sync, submit, missing timesheets) share: their fields and
// buttons, the busy state with its progress and failure texts, and the arguments of the server
// commands. Each prompt's own module says what a press does with the answers.
//
// The password is read from its field for each server call and goes into that call's arguments
// only: nothing here keeps it, logs it or writes it anywhere.
import {describeError, documentLoaded, guardDevShortcuts, programFolders, reportError} from '/assets/functions.js';
import {app, fs, invoke} from '/assets/shell.js';

// `progressText` is the prompt's "...ing" text; `onConfirm` and `onCancel` run on a press of
// the two buttons while the prompt is not busy. Gives the prompt's state and helpers.
export function loginPrompt({progressText, onConfirm, onCancel}) {
  const el = {
    user: document.getElementById('user-input'),
    pass: document.getElementById('pass-input'),
    message: document.getElementById('error-msg'),
    cancel: document.getElementById('button-cancel'),
    confirm: document.getElementById('button-confirm'),
  };
  const prompt = {
    el,
    busy: false,
    folders: {program: '', config: '', timesheets: ''},

    enterBusy() {
      prompt.busy = true;
      el.user.disabled = true;
      el.pass.disabled = true;
      prompt.showProgress(progressText);
    },
    leaveBusy() {
      prompt.busy = false;
      el.user.disabled = false;
      el.pass.disabled = false;
    },
    showProgress(text) { show(text, 'progress'); },
    showFailure(text) { show(text, 'failure'); },
    // A reason from an answer or a refused step, as the user's text.
    async showReason(reason) { prompt.showFailure(await describeError(String(reason))); },
    hideMessage() { el.message.classList.add('hidden'); },

    // Whether the marker file sends this press's calls to the debug subjects; tested anew at
    // each press, so creating or removing the file takes effect without reopening the prompt.
    async debugServer() {
      const debug = await fs.exists(prompt.folders.config + '.debug_server');
      console.log('Debug Server: ' + debug);
      return debug;
    },
    // The log-in as typed at the press, for every call of that press.
    login() { return {user: el.user.value, pass: el.pass.value}; },
    // One server call. The version is asked for anew for each call; `extra` holds what a
    // command needs besides the log-in ("filePath"), placed before "debugServer".
    async call(command, login, debugServer, extra = {}) {
      const version = await app.getVersion();
      return invoke(command, {...login, version, ...extra, debugServer});
    },
  };

  function show(text, kind) {
    el.message.textContent = text;
    el.message.classList.toggle('progress', kind === 'progress');
    el.message.classList.remove('hidden');
  }

  // A press of the confirm button is ignored while the prompt is busy and also while an earlier
  // press is still under way before it became busy (the submit prompt waits for the main
  // window's current file first), so one press makes at most one call. Cancel is held back only
  // by the busy state.
  let pressing = false;
  el.confirm.addEventListener('click', () => {
    if (prompt.busy || pressing) return;
    pressing = true;
    run(onConfirm).finally(() => (pressing = false));
  });
  el.cancel.addEventListener('click', () => {
    if (!prompt.busy) run(onCancel);
  });
  function run(handler) {
    return prompt.loaded.then(() => handler(prompt))
        .catch((reason) => reportError('Handling a press failed: ' + reason));
  }

  prompt.loaded = documentLoaded()
                      .then(programFolders)
                      .then(async (folders) => {
                        prompt.folders = folders;
                        prefillUser(prompt, await guardDevShortcuts(folders.config));
                      })
                      .catch((reason) => reportError('Start-up: ' + reason));
  return prompt;
}

// `cache` as the start-up read it (undefined without one).
function prefillUser(prompt, cache) {
  // A name typed while the cache was being read is the user's choice and stays.
  if (typeof cache?.username === 'string' && prompt.el.user.value === '')
    prompt.el.user.value = cache.username;
}

// Runs one press's steps in the busy state. A step that throws (a refused call, a file that
// cannot be read or written) ends the press with its text as the failure; what earlier steps
// stored stays. The busy state always ends.
export async function whileBusy(prompt, steps) {
  prompt.enterBusy();
  try {
    await steps();
  } catch (reason) {
    await prompt.showReason(reason);
  } finally {
    prompt.leaveBusy();
  }
}

// The first element of an answer (for the lists, of its first row) marks a failure when it
// contains "!ERROR!" anywhere.
export function isFailure(first) { return String(first).includes('!ERROR!'); }
