// The submit prompt: asks the main window for its current sheet and submits that file.
import {closePromptWindow} from '/assets/functions.js';
import {isFailure, loginPrompt, whileBusy} from '/assets/loginPrompt.js';
import {event} from '/assets/shell.js';

const label = 'submit_sheet';

// The main window answers "get-current-file" 150 ms after the question; the listener starts
// once the question has gone out.
async function currentFile() {
  await event.emit('get-current-file');
  return new Promise((resolve) => event.once('send-current-file', (e) => resolve(e.payload)));
}

async function submit(prompt) {
  let debugServer, login, file;
  try {
    debugServer = await prompt.debugServer();
    login = prompt.login();
    file = await currentFile();
  } catch (reason) {
    await prompt.showReason(reason);
    return;
  }
  const filePath = file ? file.data : undefined;
  console.log('Current File: `' + filePath + '`');
  if (typeof filePath !== 'string' || filePath === '' || filePath === 'N/A') {
    prompt.showFailure('No timesheet currently opened...');
    return;
  }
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
