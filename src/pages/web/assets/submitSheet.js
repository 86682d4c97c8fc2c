// The submit prompt: asks the main window for its current sheet and submits that file, only
// when the file holds what the main window's table shows.
import {askMainWindow, closePromptWindow, mainWindowSilent, saveFirst} from '/assets/functions.js';
import {isFailure, loginPrompt, whileBusy} from '/assets/loginPrompt.js';
import {event} from '/assets/shell.js';

const label = 'submit_sheet';

// The path of the main window's current sheet once its file holds what the table shows, as
// the main window says in its turn at this press; undefined when there is nothing to submit,
// and the label says why. An unsaved sheet is saved first if the user agrees, and the main
// window is asked again afterwards, since the table may have changed meanwhile.
async function savedSheet(prompt) {
  const show = (text, kind) => {
    if (text === undefined) {
      prompt.hideMessage();
    } else if (kind === 'progress') {
      prompt.showProgress(text);
    } else {
      prompt.showFailure(text);
    }
  };
  for (;;) {
    const file = await askMainWindow('get-current-file', {}, 'send-current-file');
    if (file === undefined) {
      prompt.showFailure(mainWindowSilent);
      return undefined;
    }
    const filePath = file.data;
    console.log('Current File: `' + filePath + '`');
    if (typeof filePath !== 'string' || filePath === '' || filePath === 'N/A') {
      prompt.showFailure('No timesheet currently opened...');
      return undefined;
    }
    if (file.isSaved === true) return filePath;
    if (!(await saveFirst(show))) return undefined;
  }
}

async function submit(prompt) {
  let debugServer, login, filePath;
  try {
    debugServer = await prompt.debugServer();
    login = prompt.login();
    filePath = await savedSheet(prompt);
  } catch (reason) {
    await prompt.showReason(reason);
    return;
  }
  if (filePath === undefined) return;
  await whileBusy(prompt, async () => {
    const result = await prompt.call('submit_sheet', login, debugServer, {filePath});
    await event.emit('sheet-result', result);
    if (isFailure(result[0])) {
      await prompt.showReason(result[1]);
      return;
    }
    console.log('Sheet submitted successfully');
    await closePromptWindow(label, false);
  });
}

loginPrompt({
  progressText: 'Submitting...',
  onConfirm: submit,
  onCancel: () => closePromptWindow(label, false),
});
