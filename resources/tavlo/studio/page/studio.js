const $ = (id) => document.getElementById(id);
const post = (path, body) =>
  fetch(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body ?? {}) }).then((r) => r.json());

let runPoll = null;
function showRun({ activeRun, lastRun }) {
  $('run').textContent = activeRun
    ? `${activeRun.name}: ${activeRun.done} of ${activeRun.total} (${activeRun.seconds} s, started ${activeRun.startedAt}).`
    : 'No run is active.';
  $('run-progress').hidden = !activeRun;
  if (activeRun) Object.assign($('run-progress'), { max: activeRun.total, value: activeRun.done });
  $('last-run').textContent = lastRun
    ? `The last run ${lastRun.result}: ${lastRun.passed} passed, ${lastRun.failed} failed.`
    : '';
  // Only an active run is watched, so an idle page costs nothing.
  clearTimeout(runPoll);
  if (activeRun) runPoll = setTimeout(() => fetch('/api/status').then((r) => r.json()).then(showRun).catch(() => {}), 1000);
}

async function refresh() {
  const info = await fetch('/api/info').then((r) => r.json());
  $('version').textContent = `Studio ${info.version}`;
  $('token').textContent = info.hasToken
    ? `An invite token reached this studio${info.hasHub ? ', with the hub address' : ''}.`
    : 'No invite token reached this studio.';
  $('folder').textContent = info.testsFolderShown ?? info.testsFolder;
  $('tests').replaceChildren(
    ...(info.tests.length ? info.tests : ['(no test files yet)']).map((name) => Object.assign(document.createElement('li'), { textContent: name })),
  );
  $('other-port').href = `http://127.0.0.1:${info.port + 1}/`;
  showRun(await fetch('/api/status').then((r) => r.json()));
}

$('start-run').onclick = async () =>
  showRun(await post('/api/runs', { seconds: Number($('seconds').value), failing: $('failing').checked }));
$('stop-run').onclick = async () => showRun(await post('/api/runs/stop'));
$('alert').onclick = () => alert('This is the studio page speaking.');
$('confirm').onclick = () => {
  $('confirm-result').textContent = confirm('Do you confirm?') ? 'confirmed' : 'cancelled';
};
for (const id of ['file', 'files', 'folder-input']) {
  $(id).onchange = (event) => {
    $('chosen').textContent = `Chosen: ${[...event.target.files].map((f) => f.webkitRelativePath || f.name).join(', ') || 'nothing'}`;
  };
}

refresh()
  .catch(() => {})
  .finally(() => post('/api/page-ready'));
