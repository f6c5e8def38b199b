// The analysis page: the board, the move list and the engine in a Web Worker, spoken to in
// UCI lines. The rules, SAN and PGN come from game.js; the engine only searches.
import { Chessground } from '@lichess-org/chessground';
import { chessgroundDests } from 'chessops/compat';
import { parseSquare } from 'chessops/util';
import {
  INITIAL_FEN, positionFromFen, fenOf, newGame, legalMove, playMove, gameFromMoves, sanLine,
  gameEnd, pgnOf, gameFromPgn,
} from './game.js';

const $ = (id) => document.getElementById(id);

const state = {
  game: newGame(positionFromFen(INITIAL_FEN).pos),
  ply: 0, // the position shown: after this many moves
  orientation: 'white',
  analysing: true,
  lines: [], // the analysis lines shown, by MultiPV index
  info: null, // the last search figures shown
};
// Searches in the order of their "go": each one's info lines come before its bestmove. A
// search is dropped (its lines and move ignored) once the position it searched is left.
const searches = [];
// The engine's move found and waiting out the move time: { search, move, timer }.
let pendingReply = null;
// The options of the engine's "uci" reply by name, each with its type, default, min and max.
const engineOptions = new Map();
let engineReady = false;
let engine = null;

// --- the engine

function send(line) {
  if (engine) engine.postMessage(line);
}

function loadError(text) {
  $('load-error').textContent = text;
  $('load-error').hidden = false;
  setMark(false);
}

function startEngine() {
  // WebAssembly threads need a cross-origin-isolated page (web/serve.py); any other static
  // server gets the one-thread engine.
  const threaded = self.crossOriginIsolated === true;
  if (!threaded) {
    $('threads').value = '1';
    $('threads').disabled = true;
  }
  try {
    engine = new Worker(threaded ? 'engine/quarvint.js' : 'engine/quarvint-single.js');
  } catch (e) {
    const fromDisk = location.protocol === 'file:';
    loadError('The engine cannot start: ' + (fromDisk
      ? 'a page opened from a file may not run it. Serve the page (web/serve.py, or python3 -m http.server --bind 127.0.0.1 -d build-web/site) and open its http:// address.'
      : (e && e.message) || String(e)));
    return;
  }
  engine.onerror = (event) => {
    event.preventDefault();
    loadError('The engine cannot start: its files could not be loaded (' + (event.message || 'no engine/ beside the page') + ').');
  };
  engine.onmessage = (event) => onEngineLine(String(event.data));
  send('uci');
  setTimeout(() => {
    if (!engineReady && $('load-error').hidden) loadError('The engine did not answer: its files may be missing beside the page (engine/).');
  }, 30000);
}

function positionCommand(ply) {
  const moves = state.game.moves.slice(0, ply).map((m) => m.uci);
  return 'position fen ' + state.game.startFen + (moves.length ? ' moves ' + moves.join(' ') : '');
}

function stopAnalysis() {
  for (const s of searches) {
    if (s.kind === 'analysis' && !s.dropped) {
      s.dropped = true;
      send('stop');
    }
  }
  state.lines = [];
  state.info = null;
  setMark(false);
}

// A play search still running for a position the page has left ends, its move unplayed.
function dropPlaySearch() {
  if (pendingReply) clearTimeout(pendingReply.timer);
  pendingReply = null;
  for (const s of searches) {
    if (s.kind === 'play' && !s.dropped) {
      s.dropped = true;
      clearTimeout(s.timer);
      send('stop');
    }
  }
}

const thinking = () => pendingReply !== null || searches.some((s) => s.kind === 'play' && !s.dropped);

function contempt(play) {
  const option = engineOptions.get('Contempt');
  // A draw reads 0.00 in the analysis; the engine's own play keeps its setting.
  if (option) send('setoption name Contempt value ' + (play ? option.default : 0));
}

// Full strength for the analysis; for the engine's own moves the chosen Skill Level, or the
// chosen Elo when the engine has UCI_Elo and the box is ticked (the Skill Level then stays at
// full strength: the Elo alone sets the strength).
function sendStrength(play) {
  const byElo = play && !$('elo-control').hidden && $('limit').checked;
  if (!$('elo-control').hidden) send('setoption name UCI_LimitStrength value ' + byElo);
  if (byElo) send('setoption name UCI_Elo value ' + eloValue());
  if (!$('skill-control').hidden) send('setoption name Skill Level value ' + (play && !byElo ? $('skill').value : 0));
  contempt(play);
}

// The Elo box's value within the option's range and on its steps, shown as it is sent.
function eloValue() {
  const box = $('elo');
  const min = Number(box.min);
  const max = Number(box.max);
  let value = Math.round(Number(box.value) / 50) * 50;
  if (!Number.isFinite(value)) value = Number(box.defaultValue) || min;
  value = Math.min(max, Math.max(min, value));
  box.value = String(value);
  return value;
}

function startAnalysis() {
  if (!engineReady || !state.analysing || thinking() || gameEnd(state.game, state.ply)) return;
  send(positionCommand(state.ply));
  sendStrength(false);
  send('setoption name MultiPV value ' + $('multipv').value);
  send('go infinite');
  searches.push({ kind: 'analysis', ply: state.ply, game: state.game, dropped: false });
  setMark(true);
}

function enginePlays() {
  if (!engineReady || thinking() || gameEnd(state.game, state.ply)) return;
  stopAnalysis();
  drawLines();
  send(positionCommand(state.ply));
  sendStrength(true);
  send('setoption name MultiPV value 1');
  const movetime = Number($('movetime').value);
  send('go movetime ' + movetime);
  searches.push({ kind: 'play', ply: state.ply, game: state.game, dropped: false, started: Date.now(), movetime });
  setMark(true);
  drawBoard();
  drawTurn();
}

function onInfo(tokens) {
  const search = searches[0];
  if (!search || search.dropped || search.kind !== 'analysis') return;
  const at = (word) => tokens.indexOf(word);
  const number = (word) => (at(word) >= 0 ? Number(tokens[at(word) + 1]) : undefined);
  state.info = Object.assign(state.info || {}, Object.fromEntries(
    ['depth', 'nodes', 'nps', 'time', 'hashfull'].filter((w) => at(w) >= 0).map((w) => [w, number(w)])));
  if (at('pv') >= 0 && at('score') >= 0 && at('lowerbound') < 0 && at('upperbound') < 0) {
    const index = at('multipv') >= 0 ? number('multipv') - 1 : 0;
    const sign = state.game.positions[search.ply].turn === 'white' ? 1 : -1;
    state.lines[index] = {
      depth: number('depth'),
      mate: tokens[at('score') + 1] === 'mate',
      white: sign * Number(tokens[at('score') + 2]), // White's view
      pv: tokens.slice(at('pv') + 1),
    };
    if (index === 0) state.lines.length = Math.min(state.lines.length, Number($('multipv').value));
    drawLines();
  }
  drawInfo();
}

function onBestmove(tokens) {
  const search = searches.shift();
  if (!searches.some((s) => !s.dropped)) setMark(false);
  if (!search || search.dropped || search.kind !== 'play') return;
  // The reply comes no sooner than the move time chosen, however fast the engine found it;
  // until then the engine counts as thinking.
  pendingReply = { search, move: legalMove(search.game.positions[search.ply], tokens[1]) };
  pendingReply.timer = setTimeout(playReply, Math.max(0, search.started + search.movetime - Date.now()));
}

function playReply() {
  const { search, move } = pendingReply;
  clearTimeout(pendingReply.timer);
  pendingReply = null;
  if (!move) {
    message('The engine found no move.');
    refresh();
    return;
  }
  state.game = playMove(search.game, search.ply, move);
  state.ply = search.ply + 1;
  message('');
  refresh();
}

// "option name <name> type <type> [default <x>] [min <x>] [max <x>] [var <x>]..."
function onOption(tokens) {
  const typeAt = tokens.indexOf('type');
  if (tokens[1] !== 'name' || typeAt < 3) return;
  const field = (word) => {
    const at = tokens.indexOf(word, typeAt);
    return at < 0 ? undefined : tokens[at + 1];
  };
  engineOptions.set(tokens.slice(2, typeAt).join(' '),
    { type: field('type'), default: field('default'), min: field('min'), max: field('max') });
}

// After "uciok": the strength settings the engine lists, and only those, are offered.
function offerStrengths() {
  const skill = engineOptions.get('Skill Level');
  $('skill-control').hidden = !(skill && skill.type === 'spin');
  const elo = engineOptions.get('UCI_Elo');
  const byElo = elo && elo.type === 'spin' && engineOptions.has('UCI_LimitStrength');
  $('elo-control').hidden = !byElo;
  if (byElo) {
    $('elo').min = elo.min;
    $('elo').max = elo.max;
    $('elo').value = elo.default;
    $('elo').defaultValue = elo.default;
  }
}

function onEngineLine(line) {
  const tokens = line.split(' ').filter((t) => t.length);
  if (tokens[0] === 'info' && tokens[1] === 'string') {
    const text = tokens.slice(2).join(' ');
    if (/^(the engine cannot start|the page is not cross-origin isolated)/.test(text)) loadError('The engine cannot start: ' + text);
    else message(text);
  } else if (tokens[0] === 'info') {
    onInfo(tokens);
  } else if (tokens[0] === 'bestmove') {
    onBestmove(tokens);
  } else if (tokens[0] === 'id' && tokens[1] === 'name') {
    $('engine-name').textContent = 'Engine: ' + tokens.slice(2).join(' ');
  } else if (tokens[0] === 'option') {
    onOption(tokens);
  } else if (tokens[0] === 'uciok') {
    offerStrengths();
    send('setoption name Threads value ' + $('threads').value);
    send('setoption name Hash value 32');
    send('isready');
  } else if (tokens[0] === 'readyok' && !engineReady) {
    engineReady = true;
    document.body.dataset.engine = 'ready';
    refresh();
  }
}

// --- the position shown

const board = Chessground($('board'), {
  coordinates: true,
  animation: { duration: 150 },
  movable: { free: false, showDests: true, events: { after: onBoardReport } },
  draggable: { showGhost: true },
  premovable: { enabled: false },
  drawable: { enabled: true },
  highlight: { lastMove: true, check: true },
});

function userColor() {
  const mode = $('mode').value;
  return mode === 'analysis' ? null : mode;
}

function drawBoard() {
  const pos = state.game.positions[state.ply];
  const last = state.ply > 0 ? state.game.moves[state.ply - 1].uci : null;
  const ended = gameEnd(state.game, state.ply);
  const user = userColor();
  const mover = thinking() || ended || (user && user !== pos.turn) ? undefined : pos.turn;
  board.set({
    fen: fenOf(pos),
    orientation: state.orientation,
    turnColor: pos.turn,
    check: pos.isCheck() ? pos.turn : false,
    lastMove: last ? [last.slice(0, 2), last.slice(2, 4)] : undefined,
    // In analysis either side's pieces can be taken up; against the engine the user's alone.
    movable: { color: mover && !user ? 'both' : mover, dests: mover ? chessgroundDests(pos) : new Map() },
  });
  drawArrow();
}

function drawArrow() {
  const best = state.lines[0];
  const move = best && best.pv[0];
  board.setAutoShapes(move ? [{ orig: move.slice(0, 2), dest: move.slice(2, 4), brush: 'paleBlue' }] : []);
}

function drawTurn() {
  const pos = state.game.positions[state.ply];
  const ended = gameEnd(state.game, state.ply);
  const side = pos.turn === 'white' ? 'White' : 'Black';
  let text = ended ? ended.text + '.' : `${side} to move` + (pos.isCheck() ? ' (in check).' : '.');
  if (!ended && thinking()) text += ' The engine is thinking...';
  else if (!ended && userColor() && userColor() === pos.turn && state.ply === state.game.moves.length) text += ' Your move.';
  $('turn').textContent = text;
  $('turn').className = ended ? 'over' : '';
}

function drawMoves() {
  const list = $('moves');
  list.textContent = '';
  const first = state.game.positions[0];
  let item = null;
  state.game.moves.forEach((move, i) => {
    const white = (first.turn === 'white') === (i % 2 === 0);
    if (white || !item) {
      item = document.createElement('li');
      const number = document.createElement('span');
      number.className = 'number';
      number.textContent = state.game.positions[i].fullmoves + (white ? '.' : '...');
      item.appendChild(number);
      list.appendChild(item);
    }
    const button = document.createElement('button');
    button.textContent = move.san;
    button.dataset.ply = String(i + 1);
    if (i + 1 === state.ply) button.className = 'current';
    item.appendChild(button);
  });
  const current = list.querySelector('.current');
  if (current) current.scrollIntoView({ block: 'nearest' });
}

function scoreText(line) {
  if (line.mate) return '#' + line.white;
  const pawns = line.white / 100;
  return (pawns > 0 ? '+' : '') + pawns.toFixed(2);
}

// The rows are kept and their text changed, so that a click on a line is not lost when the
// next info line comes between the press and the release.
function drawLines() {
  const body = $('lines').tBodies[0];
  $('lines-box').style.setProperty('--rows', $('multipv').value);
  const pos = state.game.positions[state.ply];
  // A line whose first move a better line already has is left over from an earlier depth.
  const firsts = new Set();
  const shown = state.lines.map((line, index) => ({ line, index })).filter(({ line }) => {
    if (!line || firsts.has(line.pv[0])) return false;
    firsts.add(line.pv[0]);
    return true;
  });
  while (body.rows.length > shown.length) body.deleteRow(-1);
  while (body.rows.length < shown.length) {
    const row = body.insertRow();
    for (const name of ['score', 'depth', 'pv']) row.insertCell().className = name;
  }
  shown.forEach(({ line, index }, i) => {
    const row = body.rows[i];
    row.dataset.line = String(index);
    row.title = 'play ' + line.pv[0];
    row.cells[0].textContent = scoreText(line);
    row.cells[1].textContent = 'd' + line.depth;
    row.cells[2].textContent = sanText(pos, line.pv);
    row.cells[2].title = row.cells[2].textContent;
  });
  drawBar();
  drawArrow();
}

// "12. Nf3 Nc6 13. Bb5" from the position `pos` stands in.
function sanText(pos, ucis) {
  let number = pos.fullmoves;
  let white = pos.turn === 'white';
  const words = [];
  sanLine(pos, ucis).forEach((san, i) => {
    if (white) words.push(number + '.');
    else if (i === 0) words.push(number + '...');
    words.push(san);
    if (!white) ++number;
    white = !white;
  });
  return words.join(' ');
}

// White's share of the bar: the best line's score, or the game's result once it has ended.
function drawBar() {
  const ended = gameEnd(state.game, state.ply);
  const best = state.lines[0];
  let white = 50;
  let label = '0.0';
  if (ended) {
    white = ended.result === '1-0' ? 100 : ended.result === '0-1' ? 0 : 50;
    label = ended.result === '1/2-1/2' ? '½' : ended.result;
  } else if (best) {
    white = best.mate ? (best.white > 0 ? 100 : 0) : 50 + 50 * Math.tanh(best.white / 400);
    label = best.mate ? '#' + best.white : (best.white > 0 ? '+' : '') + (best.white / 100).toFixed(1);
  }
  $('bar-white').style.height = white.toFixed(1) + '%';
  $('bar-number').textContent = label;
  $('bar').classList.toggle('flipped', state.orientation === 'black');
}

function drawInfo() {
  const info = state.info;
  if (!info) {
    $('search-info').textContent = '';
    return;
  }
  const parts = [];
  if (info.depth !== undefined) parts.push('depth ' + info.depth);
  if (info.nodes !== undefined) parts.push(info.nodes.toLocaleString('en') + ' nodes');
  if (info.nps !== undefined) parts.push(Math.round(info.nps / 1000).toLocaleString('en') + ' kN/s');
  if (info.time !== undefined) parts.push((info.time / 1000).toFixed(1) + ' s');
  if (info.hashfull !== undefined) parts.push('hash ' + (info.hashfull / 10).toFixed(1) + '%');
  $('search-info').textContent = parts.join(' · ');
}

function setMark(running) {
  $('search-mark').textContent = running ? 'running' : 'stopped';
  $('search-mark').className = running ? 'running' : 'stopped';
}

function message(text) {
  $('message').textContent = text || '';
}

// The address keeps the position: a reload or a shared link shows it again.
function saveToUrl() {
  const params = new URLSearchParams();
  if (state.game.startFen !== INITIAL_FEN) params.set('fen', state.game.startFen);
  if (state.game.moves.length) params.set('moves', state.game.moves.map((m) => m.uci).join(' '));
  if (state.ply !== state.game.moves.length) params.set('ply', String(state.ply));
  const hash = params.toString() ? '#' + params.toString() : '';
  if (hash !== location.hash) history.replaceState(null, '', hash || location.pathname + location.search);
}

function loadFromUrl() {
  const params = new URLSearchParams(location.hash.slice(1));
  if (!params.has('fen') && !params.has('moves')) return;
  const start = positionFromFen(params.get('fen') || INITIAL_FEN);
  const game = start.pos && gameFromMoves(start.pos, (params.get('moves') || '').split(' ').filter(Boolean));
  if (!game) {
    message('The address holds no position that can be shown; the start position instead.');
    return;
  }
  state.game = game;
  const ply = Number(params.get('ply'));
  state.ply = params.has('ply') && Number.isInteger(ply) && ply >= 0 && ply <= game.moves.length ? ply : game.moves.length;
}

// The FEN box follows the position shown, and is left alone while that stays the same: a
// FEN being typed is not overwritten.
let fenShown = null;
function showFen() {
  const fen = fenOf(state.game.positions[state.ply]);
  if (fen !== fenShown) $('fen').value = fen;
  fenShown = fen;
}

// After every change of the game or of the position shown: everything redrawn, and the
// engine set to it (a reply when it is the engine's turn, else the analysis when on).
function refresh() {
  stopAnalysis();
  drawBoard();
  drawMoves();
  drawTurn();
  drawLines();
  drawInfo();
  showFen();
  $('analyse').textContent = state.analysing ? 'Analysis on' : 'Analysis off';
  $('analyse').setAttribute('aria-pressed', String(state.analysing));
  saveToUrl();
  const pos = state.game.positions[state.ply];
  const user = userColor();
  if (user && pos.turn !== user && state.ply === state.game.moves.length) enginePlays();
  else startAnalysis();
}

// A new position shown (the game or the ply changed): what the engine was doing for the
// old one ends.
function show(game, ply) {
  dropPlaySearch();
  hidePromotion();
  state.game = game;
  state.ply = ply;
  message('');
  refresh();
}

// --- the user's moves

let promotionMove = null;

// The board reports a move through a timer, and only then learns the next side's moves: a
// click made meanwhile would be lost. So the move is taken as soon as the mouse or finger has
// made it (after the board's own handler for that event), and the late report is dropped.
const movesTaken = [];
function takeBoardMove() {
  const s = board.state;
  const pos = state.game.positions[state.ply];
  if (promotionMove || !s.lastMove || s.lastMove.length !== 2 || s.movable.dests !== undefined ||
    s.turnColor === pos.turn) return;
  movesTaken.push(s.lastMove.join(''));
  onBoardMove(s.lastMove[0], s.lastMove[1]);
}
for (const name of ['mousedown', 'mouseup', 'touchstart', 'touchend']) document.addEventListener(name, takeBoardMove);

function onBoardReport(orig, dest) {
  const at = movesTaken.indexOf(orig + dest);
  if (at >= 0) movesTaken.splice(0, at + 1);
  else onBoardMove(orig, dest);
}

function onBoardMove(orig, dest) {
  const pos = state.game.positions[state.ply];
  const piece = pos.board.get(parseSquare(orig));
  if (piece && piece.role === 'pawn' && (dest[1] === '8' || dest[1] === '1')) {
    promotionMove = orig + dest;
    $('promotion').hidden = false;
    $('promotion').querySelector('button').focus();
    return;
  }
  userMove(orig + dest);
}

function userMove(uci) {
  const move = legalMove(state.game.positions[state.ply], uci);
  if (!move || thinking()) {
    drawBoard();
    return;
  }
  show(playMove(state.game, state.ply, move), state.ply + 1);
}

function hidePromotion() {
  $('promotion').hidden = true;
  promotionMove = null;
}

$('promotion').addEventListener('click', (event) => {
  const role = event.target.dataset && event.target.dataset.role;
  if (!role || !promotionMove) return;
  const uci = promotionMove + role;
  hidePromotion();
  userMove(uci);
});

// --- controls

function go(ply) {
  if (ply < 0 || ply > state.game.moves.length || ply === state.ply) return;
  show(state.game, ply);
}

$('first').addEventListener('click', () => go(0));
$('back').addEventListener('click', () => go(state.ply - 1));
$('forward').addEventListener('click', () => go(state.ply + 1));
$('last').addEventListener('click', () => go(state.game.moves.length));
$('moves').addEventListener('click', (event) => {
  const ply = event.target.dataset && event.target.dataset.ply;
  if (ply) go(Number(ply));
});

// Takes back the last move, and the engine's reply before it in a game against it.
$('takeback').addEventListener('click', () => {
  let ply = state.game.moves.length - 1;
  const user = userColor();
  if (user && ply > 0 && state.game.positions[ply].turn !== user) --ply;
  if (ply < 0) return;
  const game = { startFen: state.game.startFen, positions: state.game.positions.slice(0, ply + 1),
    moves: state.game.moves.slice(0, ply) };
  show(game, ply);
});

document.addEventListener('keydown', (event) => {
  if (event.target.closest && event.target.closest('input, textarea, select')) return;
  const keys = { ArrowLeft: () => go(state.ply - 1), ArrowRight: () => go(state.ply + 1),
    Home: () => go(0), End: () => go(state.game.moves.length), f: () => $('flip').click(),
    Escape: () => { hidePromotion(); drawBoard(); } };
  if (keys[event.key]) {
    event.preventDefault();
    keys[event.key]();
  }
});

$('flip').addEventListener('click', () => {
  state.orientation = state.orientation === 'white' ? 'black' : 'white';
  drawBoard();
  drawBar();
});

$('start').addEventListener('click', () => show(newGame(positionFromFen(INITIAL_FEN).pos), 0));

function setFen() {
  const start = positionFromFen($('fen').value);
  if (start.error) {
    // The game stays as it was; only the message says what is wrong.
    message(start.error);
    return;
  }
  show(newGame(start.pos), 0);
}

$('set-fen').addEventListener('click', setFen);
$('fen').addEventListener('keydown', (event) => {
  if (event.key === 'Enter') setFen();
});

async function copy(text, what) {
  try {
    await navigator.clipboard.writeText(text);
    message(what + ' copied.');
  } catch (e) {
    message('The browser would not copy: select the text and copy it.');
  }
}

$('copy-fen').addEventListener('click', () => copy(fenOf(state.game.positions[state.ply]), 'FEN'));
$('export-pgn').addEventListener('click', () => { $('pgn').value = pgnOf(state.game); });
$('copy-pgn').addEventListener('click', () => {
  $('pgn').value = pgnOf(state.game);
  copy($('pgn').value, 'PGN');
});
$('import-pgn').addEventListener('click', () => {
  const read = gameFromPgn($('pgn').value);
  if (read.error) {
    message(read.error);
    return;
  }
  show(read.game, read.game.moves.length);
});

$('lines').addEventListener('click', (event) => {
  const row = event.target.closest('tr');
  const line = row && state.lines[Number(row.dataset.line)];
  if (line) userMove(line.pv[0]);
});

$('analyse').addEventListener('click', () => {
  state.analysing = !state.analysing;
  refresh();
});

// Lines and Threads change the analysis only: an engine's reply being thought out is kept.
$('multipv').addEventListener('change', () => {
  if (!thinking()) refresh();
});
$('threads').addEventListener('change', () => {
  const analysing = searches.some((s) => s.kind === 'analysis' && !s.dropped);
  stopAnalysis();
  send('setoption name Threads value ' + $('threads').value);
  if (analysing) refresh();
});

$('mode').addEventListener('change', () => {
  const user = userColor();
  if (user) {
    state.analysing = false;
    state.orientation = user;
  }
  dropPlaySearch();
  refresh();
});

$('engine-move').addEventListener('click', () => {
  // While it thinks: the best move it has, at once.
  if (pendingReply) playReply();
  else if (thinking()) {
    for (const s of searches) if (s.kind === 'play') s.movetime = 0;
    send('stop');
  } else enginePlays();
});

$('limit').addEventListener('change', () => {
  $('skill').disabled = $('limit').checked;
});
$('elo').addEventListener('change', eloValue);

for (let level = 0; level <= 20; ++level) {
  const option = document.createElement('option');
  option.value = level;
  option.textContent = level === 0 ? 'full strength' : String(level);
  $('skill').appendChild(option);
}
$('skill').value = '5';

loadFromUrl();
drawBoard();
drawMoves();
drawTurn();
drawLines();
showFen();
startEngine();
