// The analysis page: the engine in a Web Worker, spoken to in UCI lines. The engine is also
// the page's rules: a move is tried with "position ... moves", and "d" reports the position
// (or the move is refused with an "info string"), so the page holds no move generator.
'use strict';

const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
const GLYPHS = { K: '\u2654', Q: '\u2655', R: '\u2656', B: '\u2657', N: '\u2658', P: '\u2659',
  k: '\u265a', q: '\u265b', r: '\u265c', b: '\u265d', n: '\u265e', p: '\u265f' };
const FEN_LINE = /^([1-8pnbrqkPNBRQK]+\/){7}[1-8pnbrqkPNBRQK]+ [wb] /;

const $ = (id) => document.getElementById(id);
// WebAssembly threads need a cross-origin-isolated page (web/serve.py); any other static
// server gets the one-thread engine.
const threaded = self.crossOriginIsolated === true;
const engine = new Worker(threaded ? 'engine/quarvint.js' : 'engine/quarvint-single.js');
if (!threaded) {
  $('threads').value = '1';
  $('threads').disabled = true;
}

const game = { base: START_FEN, moves: [], fen: START_FEN };
const view = { flipped: false, selected: null, lines: [] };
// "d" requests in the order sent: each waits for the position's FEN line, and collects the
// refusals printed before it.
const positionRequests = [];
// Searches in the order of their "go": each one's info lines come before its bestmove.
const searches = [];
// Set by Analyse, cleared by Stop: the analysis restarts after each change of position.
let wantAnalysis = false;
// The options of the engine's "uci" reply by name, each with its type, default, min and max:
// the play mode offers the strength settings the engine has.
const engineOptions = new Map();

function send(line) {
  engine.postMessage(line);
}

function status(text) {
  $('status').textContent = text;
}

// Sends the game's position and asks for it back; `done` gets the FEN the engine holds and
// the refusals ("illegal move", "invalid FEN") it printed.
function sendPosition(done) {
  send('position fen ' + game.base + (game.moves.length ? ' moves ' + game.moves.join(' ') : ''));
  positionRequests.push({ done, refusals: [] });
  send('d');
}

// The engine's FEN stops at the halfmove clock; the move number follows from the game's.
function withMoveNumber(fen) {
  if (fen.split(' ').length !== 5) return fen;
  const [, side, , , , number] = game.base.split(' ');
  const plies = game.moves.length + (side === 'b' ? 1 : 0);
  return fen + ' ' + ((Number(number) || 1) + Math.floor(plies / 2));
}

function stopSearches() {
  if (searches.some((s) => !s.stopped)) send('stop');
  searches.forEach((s) => { s.stopped = true; });
}

// Full strength for the analysis; for the engine's own moves the chosen Skill Level, or the
// chosen Elo when the engine has UCI_Elo and the box is ticked (the Skill Level then stays at
// full strength: the Elo alone sets the strength).
function sendStrength(play) {
  const byElo = play && !$('elo-control').hidden && $('limit').checked;
  if (!$('elo-control').hidden) send('setoption name UCI_LimitStrength value ' + byElo);
  if (byElo) send('setoption name UCI_Elo value ' + $('elo').value);
  if (!$('skill-control').hidden) send('setoption name Skill Level value ' + (play && !byElo ? $('skill').value : 0));
}

function startAnalysis() {
  sendStrength(false);
  send('setoption name MultiPV value ' + $('multipv').value);
  send('go infinite');
  searches.push({ kind: 'analysis', stopped: false });
}

function enginePlays() {
  stopSearches();
  sendStrength(true);
  send('setoption name MultiPV value 1');
  send('go movetime ' + $('movetime').value);
  searches.push({ kind: 'play', stopped: false });
  status('The engine is thinking...');
}

// After the position changed: the board shows it, and the analysis starts over on it unless
// `then`, given the refusals, takes over (returns true).
function positionChanged(then) {
  stopSearches();
  view.lines = [];
  drawLines();
  sendPosition((fen, refusals) => {
    game.fen = withMoveNumber(fen);
    $('fen').value = game.fen;
    drawBoard();
    if (refusals.length) status(refusals.join('; '));
    if (then && then(refusals)) return;
    if (wantAnalysis) startAnalysis();
  });
}

function tryMove(move) {
  game.moves.push(move);
  positionChanged((refusals) => {
    if (refusals.length) {
      game.moves.pop();
      positionChanged();
      return true;
    }
    if (!$('play').checked) return false;
    enginePlays();
    return true;
  });
}

function onInfo(tokens) {
  const search = searches[0];
  if (!search || search.stopped) return;
  const at = (word) => tokens.indexOf(word);
  if (at('pv') < 0 || at('score') < 0 || at('lowerbound') >= 0 || at('upperbound') >= 0) return;
  const index = at('multipv') >= 0 ? Number(tokens[at('multipv') + 1]) - 1 : 0;
  const kind = tokens[at('score') + 1];
  const value = Number(tokens[at('score') + 2]);
  view.lines[index] = {
    depth: Number(tokens[at('depth') + 1]),
    mate: kind === 'mate',
    value,
    pv: tokens.slice(at('pv') + 1),
  };
  if (index === 0) view.lines.length = Math.min(view.lines.length, Number($('multipv').value));
  drawLines();
}

function onBestmove(tokens) {
  const search = searches.shift();
  if (!search || search.stopped || search.kind !== 'play') return;
  const move = tokens[1];
  if (move === '0000' || move === '(none)') {
    status('No legal move: the game is over.');
    return;
  }
  status('The engine played ' + move + '.');
  game.moves.push(move);
  positionChanged();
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
  }
}

engine.onmessage = (event) => {
  const line = String(event.data);
  const tokens = line.split(' ').filter((t) => t.length);
  if (tokens[0] === 'info' && tokens[1] === 'string') {
    const text = tokens.slice(2).join(' ');
    if (positionRequests.length && /^(illegal move|invalid FEN)/.test(text)) {
      positionRequests[0].refusals.push(text);
    } else {
      status(text);
    }
  } else if (tokens[0] === 'info') {
    onInfo(tokens);
  } else if (tokens[0] === 'bestmove') {
    onBestmove(tokens);
  } else if (FEN_LINE.test(line) && positionRequests.length) {
    const request = positionRequests.shift();
    request.done(line.trim(), request.refusals);
  } else if (tokens[0] === 'id' && tokens[1] === 'name') {
    status('Engine: ' + tokens.slice(2).join(' '));
  } else if (tokens[0] === 'option') {
    onOption(tokens);
  } else if (tokens[0] === 'uciok') {
    offerStrengths();
  }
};

// --- drawing

function boardFromFen(fen) {
  const squares = [];
  for (const row of fen.split(' ')[0].split('/')) {
    const cells = [];
    for (const c of row) {
      if (/[1-8]/.test(c)) for (let i = 0; i < Number(c); ++i) cells.push('');
      else cells.push(c);
    }
    squares.push(cells);
  }
  return squares;  // squares[0] is rank 8
}

function squareName(file, rank) {
  return 'abcdefgh'[file] + String(rank + 1);
}

function drawBoard() {
  const svg = $('board');
  const rows = boardFromFen(game.fen);
  const ns = 'http://www.w3.org/2000/svg';
  svg.textContent = '';
  for (let y = 0; y < 8; ++y) {
    for (let x = 0; x < 8; ++x) {
      const file = view.flipped ? 7 - x : x;
      const rank = view.flipped ? y : 7 - y;
      const name = squareName(file, rank);
      const rect = document.createElementNS(ns, 'rect');
      rect.setAttribute('x', x);
      rect.setAttribute('y', y);
      rect.setAttribute('width', 1);
      rect.setAttribute('height', 1);
      const light = (file + rank) % 2 === 1;
      rect.setAttribute('fill', view.selected === name ? '#f6f669' : light ? '#f0d9b5' : '#b58863');
      rect.dataset.square = name;
      svg.appendChild(rect);
      const piece = rows[7 - rank][file];
      if (piece) {
        const text = document.createElementNS(ns, 'text');
        text.setAttribute('x', x + 0.5);
        text.setAttribute('y', y + 0.8);
        text.setAttribute('text-anchor', 'middle');
        text.setAttribute('font-size', '0.82');
        text.setAttribute('pointer-events', 'none');
        text.textContent = GLYPHS[piece];
        svg.appendChild(text);
      }
    }
  }
}

function scoreText(line) {
  if (line.mate) return '#' + line.value;
  const pawns = line.value / 100;
  return (pawns > 0 ? '+' : '') + pawns.toFixed(2);
}

// Scores are the side to move's; the bar shows White's.
function drawLines() {
  const body = $('lines').tBodies[0];
  body.textContent = '';
  view.lines.forEach((line) => {
    if (!line) return;
    const row = body.insertRow();
    row.insertCell().textContent = scoreText(line);
    row.cells[0].className = 'score';
    row.insertCell().textContent = 'd' + line.depth;
    row.cells[1].className = 'depth';
    row.insertCell().textContent = line.pv.join(' ');
    row.cells[2].className = 'pv';
  });
  const best = view.lines[0];
  let white = 50;
  if (best) {
    const sign = game.fen.split(' ')[1] === 'w' ? 1 : -1;
    white = best.mate ? (sign * best.value > 0 ? 100 : 0)
      : 50 + 50 * Math.tanh(sign * best.value / 400);
  }
  $('bar-white').style.height = white.toFixed(1) + '%';
}

// --- controls

$('board').addEventListener('click', (event) => {
  const square = event.target.dataset && event.target.dataset.square;
  if (!square) return;
  if (view.selected === null || view.selected === square) {
    view.selected = view.selected === square ? null : square;
    drawBoard();
    return;
  }
  const from = view.selected;
  view.selected = null;
  const rows = boardFromFen(game.fen);
  const piece = rows[8 - Number(from[1])]['abcdefgh'.indexOf(from[0])];
  const promotes = (piece === 'P' && square[1] === '8') || (piece === 'p' && square[1] === '1');
  tryMove(from + square + (promotes ? 'q' : ''));
});

$('set-fen').addEventListener('click', () => {
  const previous = game.base;
  game.base = $('fen').value.trim();
  game.moves = [];
  positionChanged((refusals) => {
    if (!refusals.length) return false;
    game.base = previous;
    positionChanged();
    return true;
  });
});

$('start').addEventListener('click', () => {
  game.base = START_FEN;
  game.moves = [];
  positionChanged();
});

$('flip').addEventListener('click', () => {
  view.flipped = !view.flipped;
  drawBoard();
});

$('analyse').addEventListener('click', () => {
  stopSearches();
  wantAnalysis = true;
  startAnalysis();
});

$('stop').addEventListener('click', () => {
  stopSearches();
  wantAnalysis = false;
});

$('engine-move').addEventListener('click', enginePlays);

// The Elo, when ticked, decides the strength instead of the Skill Level.
$('limit').addEventListener('change', () => {
  $('skill').disabled = $('limit').checked;
});

for (const id of ['multipv', 'threads']) {
  $(id).addEventListener('change', () => {
    stopSearches();
    if (id === 'threads') send('setoption name Threads value ' + $('threads').value);
    view.lines = [];
    drawLines();
    if (wantAnalysis) startAnalysis();
  });
}

for (let level = 0; level <= 20; ++level) {
  const option = document.createElement('option');
  option.value = level;
  option.textContent = level === 0 ? 'full strength' : String(level);
  $('skill').appendChild(option);
}
$('skill').value = '5';

send('uci');
send('setoption name Threads value ' + $('threads').value);
send('setoption name Hash value 32');
send('isready');
$('fen').value = START_FEN;
drawBoard();
drawLines();
