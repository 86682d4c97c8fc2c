// The missing-timesheets prompt: lists the weeks for which the user still owes a timesheet.
// Every successful Check appends its weeks below those of earlier checks.
import {closePromptWindow, readConfigIfUsable, splitQuoted} from '/assets/functions.js';
import {isFailure, loginPrompt, whileBusy} from '/assets/loginPrompt.js';

const label = 'missing_timesheets_prompt';
const list = document.getElementById('list-dates');

async function check(prompt) {
  // Without a profile there is nobody to ask about: the press changes nothing.
  const cache = await readConfigIfUsable(prompt.folders.config, 'cache.json');
  if (!cache) {
    console.log('No cache to check with');
    return;
  }
  console.log(cache);
  const debugServer = await prompt.debugServer().catch((reason) => reason);
  if (typeof debugServer !== 'boolean') {
    await prompt.showReason(debugServer);
    return;
  }
  await whileBusy(prompt, async () => {
    const answer = await prompt.call('get_missing_timesheets', prompt.login(), debugServer);
    console.log(answer[0], answer[1]);
    if (isFailure(answer[0])) {
      await prompt.showReason(answer[1]);
      return;
    }
    // An answer without weeks (no element 2, or an empty one) is told apart from a failure
    // and lists nothing: an empty field is no week.
    if (typeof answer[1] !== 'string' || answer[1] === '') {
      prompt.showProgress('No missing timesheets');
      return;
    }
    const weeks = await splitQuoted(answer[1], '^');
    console.log(weeks);
    appendRows(weeks);
    prompt.hideMessage();
  });
}

// One block of class "row" with a label per week, as plain text, added to the list at once.
function appendRows(weeks) {
  const rows = document.createDocumentFragment();
  for (const week of weeks) {
    const row = document.createElement('div');
    row.className = 'row';
    const text = document.createElement('label');
    text.textContent = week;
    row.append(text);
    rows.append(row);
  }
  list.append(rows);
}

loginPrompt({
  progressText: 'Checking...',
  onConfirm: check,
  onCancel: () => closePromptWindow(label, false),
});
