// The dashboard page: the host's entry points (window.tv...), the filter bar, the tabs Overview,
// Clients, Team, ROI, Live and Team Academy, and the print mode of the PDF export. Figures come from
// dash-figures.js (TvFig). Every name or text from the payload or an Academy answer enters the page
// as text: DOM text nodes, and escaped HTML in chart tooltips.
(function () {
  'use strict';
  const F = window.TvFig;
  const host = !!(window.chrome && window.chrome.webview && window.chrome.webview.postMessage);

  const S = {
    tab: 'overview', period: 'year', from: '', to: '', client: '', user: '', type: '', data: '', metric: 'tx',
    pages: {}, clientSort: { col: 'tx', dir: -1 }, dark: true, printing: false, hostPrint: false, printTheme: null,
    d: null, live: null, buffer: '', initialDone: false, redrawBusy: false, charts: [], pending: []
  };

  // ---- small DOM helpers: text only ------------------------------------------------------------
  function el(tag, cls, content) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (content !== undefined && content !== null) {
      (Array.isArray(content) ? content : [content]).forEach(c => {
        if (c === null || c === undefined) return;
        e.appendChild(typeof c === 'object' ? c : document.createTextNode(String(c)));
      });
    }
    return e;
  }
  function esc(s) {
    return String(s === undefined || s === null ? '' : s).replace(/[&<>"']/g,
      c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  }
  function $(id) { return document.getElementById(id); }
  // The receipt before the older-release note, drawn here: an emoji would show as an empty box
  // where the computer has no colour-emoji font.
  function receiptIcon() {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('class', 'receipt');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', 'receipt');
    const shape = document.createElementNS(ns, 'path');
    shape.setAttribute('d', 'M3 1.5h10v13l-1.67-1.2-1.66 1.2L8 13.3l-1.67 1.2-1.66-1.2L3 14.5z');
    shape.setAttribute('fill', '#F4F1EA');
    shape.setAttribute('stroke', '#8A7F6C');
    shape.setAttribute('stroke-width', '1');
    shape.setAttribute('stroke-linejoin', 'round');
    svg.appendChild(shape);
    [4.5, 7, 9.5].forEach((y, i) => {
      const line = document.createElementNS(ns, 'path');
      line.setAttribute('d', 'M5 ' + y + 'h' + (i === 2 ? 3.5 : 6));
      line.setAttribute('stroke', '#8A7F6C');
      line.setAttribute('stroke-width', '1');
      line.setAttribute('stroke-linecap', 'round');
      svg.appendChild(line);
    });
    return svg;
  }

  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); return e; }
  function button(label, cls, onClick) {
    const b = el('button', cls, label);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // ---- loader ------------------------------------------------------------------------------------
  function showLoader(title, sub, fade) {
    const l = $('tvLoader');
    $('tvLoaderTitle').textContent = title || 'Refreshing your firm\u2019s numbers\u2026';
    $('tvLoaderSub').textContent = sub || 'This can take a moment on slower connections.';
    l.classList.toggle('instant', !fade);
    l.classList.remove('hidden');
  }
  function hideLoader() { $('tvLoader').classList.add('hidden'); }

  // ---- theme ---------------------------------------------------------------------------------------
  function applyTheme(dark) {
    S.dark = dark;
    document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
  }
  function themeColors() {
    const cs = getComputedStyle(document.documentElement);
    return {
      ink: cs.getPropertyValue('--ink').trim(), muted: cs.getPropertyValue('--muted').trim(),
      grid: cs.getPropertyValue('--grid').trim(), card: cs.getPropertyValue('--card').trim()
    };
  }
  const PALETTE = ['#3987E5', '#2CB67D', '#F2A541', '#E5566F', '#8A6FE8', '#31B4C9', '#C77DDA', '#7E89A6'];

  // ---- charts --------------------------------------------------------------------------------------
  function chartHeight(h) { return S.printing ? ({ 230: 205, 280: 235, 330: 280 }[h] || h) : h; }
  // A chart is made once the tab's whole layout is in place (flushCharts), so it takes its own
  // box's width and not the width its row had before its neighbours were added.
  function chart(parent, height, option) {
    const box = el('div', 'chart');
    box.style.height = chartHeight(height) + 'px';
    parent.appendChild(box);
    const handlers = [];
    const handle = { on: (name, fn) => handlers.push([name, fn]) };
    if (!window.echarts) { box.appendChild(el('div', 'empty', 'Charts are not available.')); return handle; }
    S.pending.push({ box: box, option: option, handlers: handlers });
    return handle;
  }
  function flushCharts() {
    const c = themeColors();
    S.pending.splice(0).forEach(p => {
      if (!p.box.isConnected) return;
      const option = p.option;
      const ch = echarts.init(p.box, null, { renderer: 'canvas' });
      option.animation = !S.printing;
      option.textStyle = { color: c.ink, fontFamily: 'Segoe UI, Noto Sans, sans-serif' };
      option.color = option.color || PALETTE;
      if (option.tooltip) option.tooltip = Object.assign({ backgroundColor: c.card, borderColor: c.grid, textStyle: { color: c.ink } }, option.tooltip);
      ch.setOption(option);
      p.handlers.forEach(h => ch.on(h[0], h[1]));
      S.charts.push(ch);
    });
  }
  function axisStyle() {
    const c = themeColors();
    return { axisLine: { lineStyle: { color: c.grid } }, axisLabel: { color: c.muted }, splitLine: { lineStyle: { color: c.grid } } };
  }
  function disposeCharts() { S.charts.forEach(c => c.dispose()); S.charts = []; S.pending = []; }
  window.addEventListener('resize', () => S.charts.forEach(c => c.resize()));

  function lineChart(parent, height, points, fmt, tipSuffix) {
    const ax = axisStyle();
    return chart(parent, height, {
      grid: { left: 50, right: 20, top: 20, bottom: 30 },
      tooltip: { trigger: 'axis', formatter: ps => esc(ps[0].name) + '<br>' + esc(fmt(ps[0].value)) + esc(tipSuffix || '') },
      xAxis: Object.assign({ type: 'category', data: points.map(p => p.label) }, ax),
      yAxis: Object.assign({ type: 'value' }, ax),
      series: [{
        type: 'line', smooth: true, data: points.map(p => p.value), showSymbol: points.length <= 31, areaStyle: { opacity: 0.12 },
        label: { show: S.printing, formatter: p => (p.value ? String(p.value) : '') }
      }]
    });
  }

  function barList(parent, height, items, onClick) {
    const ax = axisStyle();
    const data = items.slice().reverse();
    const ch = chart(parent, height, {
      grid: { left: 140, right: 40, top: 10, bottom: 20 },
      tooltip: { trigger: 'item', formatter: p => { const it = data[p.dataIndex]; return esc(it.name) + '<br>' + esc(F.fmtInt(it.tx)) + ' transactions · ' + esc(F.fmtInt(it.st)) + ' statements'; } },
      xAxis: Object.assign({ type: 'value' }, ax),
      yAxis: Object.assign({ type: 'category', data: data.map(i => F.cut(i.name, 18)) }, ax),
      series: [{ type: 'bar', data: data.map(i => i.tx), label: { show: true, position: 'right', color: themeColors().muted } }]
    });
    if (onClick) ch.on('click', p => onClick(data[p.dataIndex]));
  }

  // ---- data and view ---------------------------------------------------------------------------------
  function viewRows() { return S.d ? F.filterRows(S.d.rows, S) : []; }
  function now() { return new Date(); }

  function groupBy(rows, keyOf, nameOf) {
    const map = new Map();
    rows.forEach(r => {
      const k = keyOf(r);
      let g = map.get(k);
      if (!g) { g = { key: k, name: nameOf(r), st: 0, tx: 0, clients: {}, last: null, rows: [] }; map.set(k, g); }
      g.st++; g.tx += r.tx; g.clients[r.client_id] = true; g.rows.push(r);
      if (r.when && (!g.last || r.when > g.last)) g.last = r.when;
    });
    return Array.from(map.values());
  }

  function setFilter(name, value, tab) {
    S[name] = value;
    if (tab) S.tab = tab;
    redraw();
  }

  // ---- the bar of filters ---------------------------------------------------------------------------
  const PERIODS = [['today', 'Today'], ['week', 'This week'], ['month', 'This month'], ['quarter', 'This quarter'], ['year', 'This year'], ['all', 'All time']];
  const TYPES = [['', 'All statements'], ['adv', 'Advanced Read'], ['pdf', 'Standard Read'], ['csv', 'CSV files'], ['cc', 'Credit cards'], ['bank', 'Bank accounts']];
  const TABS = [['overview', 'Overview'], ['clients', 'Clients'], ['team', 'Team'], ['roi', 'ROI'], ['live', 'Live'], ['academy', 'Team Academy']];

  function select(options, value, onChange) {
    const s = el('select');
    options.forEach(o => { const op = el('option', null, o[1]); op.value = o[0]; s.appendChild(op); });
    s.value = value;
    s.addEventListener('change', () => onChange(s.value));
    return s;
  }

  function drawFilterBar() {
    const bar = clear($('filters'));
    bar.classList.toggle('hidden', S.tab === 'academy' || S.printing);
    PERIODS.forEach(p => bar.appendChild(button(p[1], 'chip' + (S.period === p[0] ? ' on' : ''), () => {
      S.period = p[0]; S.from = ''; S.to = ''; redraw();
    })));
    const custom = el('span', 'custom' + (S.period === 'custom' ? ' on' : ''), 'Custom');
    const from = el('input'), to = el('input');
    from.type = to.type = 'date';
    from.value = S.from; to.value = S.to;
    const changed = () => {
      S.from = from.value; S.to = to.value;
      if (S.from || S.to) S.period = 'custom';
      redraw();
    };
    from.addEventListener('change', changed);
    to.addEventListener('change', changed);
    custom.appendChild(from); custom.appendChild(to);
    bar.appendChild(custom);
    const clients = [['', 'All clients']].concat((S.d ? S.d.clients : []).map(c => [c.id, c.name]));
    bar.appendChild(el('label', null, ['Client', select(clients, S.client, v => setFilter('client', v))]));
    const users = [['', 'All users']].concat((S.d ? S.d.users : []).map(u => [u, u]));
    bar.appendChild(el('label', null, ['User', select(users, S.user, v => setFilter('user', v))]));
    bar.appendChild(el('label', null, ['Type', select(TYPES, S.type, v => setFilter('type', v))]));
    const li = S.d && S.d.legacyInfo;
    if (li) {
      bar.appendChild(el('label', null, ['Data', select([['', 'All history'], ['v2', 'Tavrel 2.0 only']], S.data, v => setFilter('data', v))]));
      const span = li.first && li.last ? ' (' + F.fmtDate(li.first) + ' - ' + F.fmtDate(li.last) + ')' : '';
      const tail = S.data === 'v2'
        ? ' are left out of everything below. Switch Data to "All history" to count them.'
        : ' are included in counts, trends and hours saved. Dollar amounts, turnaround times and file details are tracked from ' +
          (li.v2first ? F.fmtDate(li.v2first) : 'Tavrel 2.0') + ' onward.';
      bar.appendChild(el('div', 'note', [receiptIcon(), el('b', null, F.fmtInt(li.count)), ' statements imported from Tavrel 1.x' + span + tail]));
    }
  }

  function drawTabBar() {
    const bar = clear($('tabs'));
    bar.classList.toggle('hidden', S.printing);
    TABS.forEach(t => bar.appendChild(button(t[1], 'tab' + (S.tab === t[0] ? ' on' : ''), () => { S.tab = t[0]; redraw(); })));
    const chips = el('span', 'active-filters');
    if (S.client) chips.appendChild(button((S.d && S.d.clientName(S.client)) || 'Client', 'fchip', () => setFilter('client', '')));
    if (S.user) chips.appendChild(button(S.user, 'fchip', () => setFilter('user', '')));
    if (S.type) chips.appendChild(button(TYPES.find(t => t[0] === S.type)[1], 'fchip', () => setFilter('type', '')));
    bar.appendChild(chips);
  }

  function printHeader() {
    const h = clear($('printHeader'));
    h.classList.toggle('hidden', !S.printing);
    if (!S.printing) return;
    const tab = TABS.find(t => t[0] === S.tab)[1];
    const filters = [];
    if (S.client) filters.push('client: ' + ((S.d && S.d.clientName(S.client)) || 'Client'));
    if (S.user) filters.push('team member: ' + S.user);
    if (S.type) filters.push(TYPES.find(t => t[0] === S.type)[1]);
    h.appendChild(el('div', 'ph-title', 'Tavrel - ' + tab + ' - ' + F.periodLabel(S) + (filters.length ? '  (' + filters.join(', ') + ')' : '')));
    const firm = S.d && S.d.firm ? S.d.firm + '  \u2022  ' : '';
    h.appendChild(el('div', 'ph-sub', firm + 'generated ' + F.fmtDateTime(now()) + '  \u2022  Tavrel ' + (S.d ? S.d.appVer : '')));
  }

  // ---- cards, tiles, tables ---------------------------------------------------------------------------
  function card(parent, title, sub, cls) {
    const c = el('section', 'card' + (cls ? ' ' + cls : ''));
    const head = el('h3', null, title);
    if (sub) head.appendChild(el('span', 'sub', ' ' + sub));
    c.appendChild(head);
    parent.appendChild(c);
    return c;
  }
  function tiles(parent, list) {
    const row = el('div', 'tiles');
    list.forEach(t => {
      const tile = el('div', 'tile', [el('div', 'tlabel', t.label), el('div', 'tvalue', t.value)]);
      if (t.change) tile.appendChild(el('div', 'tchange' + (t.change.charAt(0) === '\u25BC' ? ' down' : ''), t.change));
      if (t.spark && t.spark.length >= 2) {
        const sp = el('div', 'spark');
        tile.appendChild(sp);
        row.appendChild(tile);
        requestAnimationFrame(() => { if (sp.isConnected) sparkChart(sp, t.spark); });
        return;
      }
      row.appendChild(tile);
    });
    parent.appendChild(row);
  }
  function sparkChart(box, values) {
    if (!window.echarts) return;
    const ch = echarts.init(box);
    ch.setOption({ animation: !S.printing, grid: { left: 0, right: 0, top: 2, bottom: 2 }, xAxis: { type: 'category', show: false, data: values.map((v, i) => i) },
      yAxis: { type: 'value', show: false }, series: [{ type: 'line', data: values, showSymbol: false, lineStyle: { width: 1.5, color: '#3987E5' } }] });
    S.charts.push(ch);
  }
  function table(parent, columns, rows, onRow, onHead) {
    const t = el('table', 'grid');
    const hr = el('tr');
    columns.forEach((c, i) => {
      const th = el('th', c.num ? 'num' : null, c.title);
      if (onHead) { th.classList.add('sortable'); th.addEventListener('click', () => onHead(c, i)); }
      hr.appendChild(th);
    });
    t.appendChild(el('thead', null, hr));
    const tb = el('tbody');
    rows.forEach(r => {
      const tr = el('tr');
      columns.forEach(c => {
        const v = c.get(r);
        tr.appendChild(el('td', c.num ? 'num' : null, v));
      });
      if (onRow) { tr.classList.add('click'); tr.addEventListener('click', () => onRow(r)); }
      tb.appendChild(tr);
    });
    t.appendChild(tb);
    parent.appendChild(t);
  }
  // A paged list: the page number survives refreshes and is clamped to the last page.
  function paged(parent, key, items, size, draw) {
    const pages = Math.max(1, Math.ceil(items.length / size));
    let page = Math.min(S.pages[key] || 0, pages - 1);
    S.pages[key] = page;
    if (S.printing && key === 'presence') { draw(items); return; }
    draw(items.slice(page * size, page * size + size));
    if (items.length > size) {
      const nav = el('div', 'pager', [(page * size + 1) + ' to ' + Math.min(items.length, page * size + size) + ' of ' + F.fmtInt(items.length)]);
      const newer = button('Newer', 'pbtn', () => { S.pages[key] = page - 1; redraw(); });
      const older = button('Older', 'pbtn', () => { S.pages[key] = page + 1; redraw(); });
      newer.disabled = page === 0; older.disabled = page >= pages - 1;
      nav.appendChild(newer); nav.appendChild(older);
      parent.appendChild(nav);
    }
  }

  // ---- Overview -----------------------------------------------------------------------------------------
  function periodSets() {
    const rows = viewRows(), n = now();
    const range = F.periodRange(S, n), prevRange = F.previousRange(S, n);
    return { all: rows, cur: F.inRange(rows, range), prev: prevRange ? F.inRange(rows, prevRange) : null, range: range, n: n };
  }

  function drawOverview(root) {
    const P = periodSets(), m = S.d.minutesPerTx;
    const a = F.aggregates(P.cur, m), p = P.prev ? F.aggregates(P.prev, m) : null;
    const b = fn => F.buckets(P.cur, P.range, P.n, fn).list.map(x => x.value);
    const ch = (c, q) => F.fmtChange(c, q, !!p);
    tiles(root, [
      { label: 'Statements', value: F.fmtInt(a.statements), change: ch(a.statements, p && p.statements), spark: b(() => 1) },
      { label: 'Transactions', value: F.fmtInt(a.transactions), change: ch(a.transactions, p && p.transactions), spark: b(r => r.tx) },
      { label: 'Value posted to QuickBooks', value: F.fmtMoney(a.value), change: ch(a.value, p && p.value), spark: b(r => (r.legacy ? 0 : r.credits + r.debits)) },
      { label: 'Active clients', value: F.fmtInt(a.clients), change: ch(a.clients, p && p.clients) },
      { label: 'Hours saved', value: F.fmtHours(a.hours), change: ch(a.hours, p && p.hours), spark: b(r => r.tx * m / 60) },
      { label: 'Avg turnaround', value: F.fmtDuration(a.turnaround), change: a.turnaround !== null && p && p.turnaround !== null ? ch(a.turnaround, p.turnaround) : '' }
    ]);
    // Activity trend.
    const metrics = { tx: ['Transactions', r => r.tx, F.fmtInt], st: ['Statements', () => 1, F.fmtInt], hours: ['Hours saved', r => r.tx * m / 60, F.fmtHours] };
    const met = metrics[S.metric];
    const bk = F.buckets(P.cur, P.range, P.n, met[1]);
    const total = S.metric === 'tx' ? a.transactions : S.metric === 'st' ? a.statements : a.hours;
    const trend = card(root, 'Activity trend \u00B7 ' + met[2](total) + ' ' + met[0].toLowerCase() + ' ' + F.periodLabel(S) + ', per ' + bk.unit, null, 'wide');
    if (!S.printing) {
      const chips = el('div', 'metric-chips');
      Object.keys(metrics).forEach(k => chips.appendChild(button(metrics[k][0], 'chip' + (S.metric === k ? ' on' : ''), () => { S.metric = k; redraw(); })));
      trend.insertBefore(chips, trend.firstChild.nextSibling);
    }
    lineChart(trend, 280, bk.list, met[2]);
    const row2 = el('div', 'row');
    root.appendChild(row2);
    drawMix(card(row2, 'Processing mix'), P.cur);
    drawHeat(row2, P.cur);
    drawCalendar(card(root, 'Daily activity calendar', 'statements per day, last six months', 'wide'), P.all, P.range, P.n);
    const row3 = el('div', 'row');
    root.appendChild(row3);
    const top = (rows, keyOf, nameOf) => groupBy(rows, keyOf, nameOf).sort((x, y) => y.tx - x.tx).slice(0, 5);
    barList(card(row3, 'Top clients', 'most statements this period'), 230, top(P.cur, r => r.client_id, r => r.client),
      g => { S.client = g.key; S.tab = 'clients'; redraw(); });
    barList(card(row3, 'Top team members', 'most statements this period'), 230, top(P.cur, r => r.user, r => r.user),
      g => { S.user = g.key; S.tab = 'team'; redraw(); });
    drawTurnaround(card(row3, 'Turnaround'), P.cur, a);
  }

  function drawMix(c, rows) {
    const v2 = rows.filter(r => !r.legacy);
    if (!v2.length) {
      c.appendChild(el('div', 'empty', rows.some(r => r.legacy)
        ? 'File types are tracked from Tavrel 2.0 onward - nothing processed on 2.0 in this period yet.' : 'No statements in this period.'));
      return;
    }
    const adv = v2.filter(r => r.adv).length, csv = v2.filter(r => r.csv && !r.adv).length, std = v2.length - adv - csv;
    const cc = v2.filter(r => r.cc).length, bank = v2.length - cc;
    const slices = list => list.filter(s => s.value > 0);
    const label = { show: true, formatter: p => esc(p.name) + (S.printing ? ' ' + p.percent + '%' : ''), color: themeColors().muted };
    chart(c, 230, {
      tooltip: { trigger: 'item', formatter: p => esc(p.seriesName) + '<br>' + esc(p.name) + ': ' + esc(F.fmtInt(p.value)) },
      title: { text: F.fmtInt(v2.length), subtext: 'statements', left: 'center', top: 'center', textStyle: { color: themeColors().ink, fontSize: 18 }, subtextStyle: { color: themeColors().muted } },
      series: [
        { name: 'Read mode', type: 'pie', radius: ['62%', '80%'], label: label, data: slices([{ name: 'Advanced Read', value: adv }, { name: 'CSV files', value: csv }, { name: 'Standard Read', value: std }]) },
        { name: 'Account', type: 'pie', radius: ['42%', '56%'], label: { show: false }, data: slices([{ name: 'Bank accounts', value: bank }, { name: 'Credit cards', value: cc }]) }
      ]
    });
  }

  function drawHeat(row, rows) {
    const cells = [];
    let best = null;
    const counts = {};
    rows.forEach(r => {
      const t = r.converted || r.when;
      if (!t) return;
      const k = t.getDay() + ':' + t.getHours();
      counts[k] = (counts[k] || 0) + 1;
      if (!best || counts[k] > counts[best]) best = k;
    });
    Object.keys(counts).forEach(k => { const [d, h] = k.split(':').map(Number); cells.push([h, d, counts[k]]); });
    const sub = best ? '- busiest: ' + F.WEEKDAYS[+best.split(':')[0]] + ' around ' + F.hourLabel(+best.split(':')[1]) : '- statements by weekday \u00D7 hour';
    const c = card(row, 'When the work happens', sub);
    const hours = []; for (let h = 0; h < 24; h++) hours.push(F.hourLabel(h));
    const ax = axisStyle();
    chart(c, 230, {
      grid: { left: 40, right: 10, top: 10, bottom: 40 },
      tooltip: { formatter: p => esc(F.WEEKDAYS[p.value[1]]) + ' ' + esc(hours[p.value[0]]) + ': ' + esc(p.value[2]) },
      xAxis: Object.assign({ type: 'category', data: hours }, ax),
      yAxis: Object.assign({ type: 'category', data: F.WEEKDAYS.map(d => d.substring(0, 3)) }, ax),
      visualMap: { show: false, min: 0, max: Math.max(1, ...cells.map(x => x[2])), inRange: { color: [S.dark ? '#16223C' : '#E8EEF9', '#3987E5'] } },
      series: [{ type: 'heatmap', data: cells, label: { show: S.printing, color: '#fff' } }]
    });
  }

  function drawCalendar(c, rows, range, n) {
    const end = range.end || n;
    const start = new Date(end.getFullYear(), end.getMonth(), end.getDate() - 181);
    const counts = {};
    rows.forEach(r => {
      if (!r.when || r.when < start || r.when > end) return;
      const k = echartsDate(r.when);
      counts[k] = (counts[k] || 0) + 1;
    });
    const data = Object.keys(counts).map(k => [k, counts[k]]);
    chart(c, 230, {
      tooltip: { formatter: p => esc(p.value[0]) + ': ' + esc(p.value[1]) + ' statements' },
      visualMap: { show: false, min: 0, max: Math.max(1, ...data.map(x => x[1])), inRange: { color: [S.dark ? '#16223C' : '#E8EEF9', '#2CB67D'] } },
      calendar: { range: [echartsDate(start), echartsDate(end)], cellSize: ['auto', 18], left: 40, right: 20, top: 30,
        itemStyle: { color: 'transparent', borderColor: themeColors().grid }, dayLabel: { color: themeColors().muted }, monthLabel: { color: themeColors().muted }, yearLabel: { show: false }, splitLine: { show: false } },
      series: [{ type: 'heatmap', coordinateSystem: 'calendar', data: data }]
    });
  }
  function echartsDate(d) { return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); }

  function drawTurnaround(c, rows, a) {
    const within = (x, y) => (x && y ? (x - y) / 60000 : null);
    const read = [], deliver = [];
    rows.forEach(r => {
      const rd = within(r.converted, r.received), dl = within(r.delivered, r.converted);
      if (rd !== null && rd >= 0 && rd < 20160) read.push(rd);
      if (dl !== null && dl >= 0 && dl < 20160) deliver.push(dl);
    });
    const avg = l => (l.length ? l.reduce((s, v) => s + v, 0) / l.length : null);
    c.appendChild(el('div', 'big', F.fmtDuration(a.turnaround)));
    c.appendChild(el('div', 'muted', 'received \u2192 ready (avg)'));
    c.appendChild(el('div', 'kv', ['Reading & extraction', el('b', null, F.fmtDuration(avg(read)))]));
    c.appendChild(el('div', 'kv', ['Delivery to your desk', el('b', null, F.fmtDuration(avg(deliver)))]));
    c.appendChild(el('div', 'muted', 'based on ' + F.fmtInt(Math.max(read.length, deliver.length)) + ' statements'));
  }

  // ---- Clients -----------------------------------------------------------------------------------------
  function drawClients(root) {
    const P = periodSets(), m = S.d.minutesPerTx;
    const groups = groupBy(P.cur, r => r.client_id, r => r.client);
    groups.forEach(g => { g.name = S.d.clientName(g.key) || g.name; });
    const row = el('div', 'row');
    root.appendChild(row);
    const c = card(row, 'Clients by usage', null, 'wide2');
    if (!groups.length) c.appendChild(el('div', 'empty', 'No statements in this period.'));
    else {
      const sort = S.clientSort;
      const key = { name: g => g.name, st: g => g.st, tx: g => g.tx, hours: g => g.tx, last: g => (g.last ? g.last.getTime() : 0) }[sort.col];
      groups.sort((x, y) => {
        const a = key(x), b = key(y);
        const cmp = typeof a === 'string' ? a.localeCompare(b) : a - b;
        return sort.col === 'hours' ? y.tx - x.tx : sort.dir * cmp;
      });
      const cols = [
        { id: 'name', title: 'Client', get: g => g.name }, { id: 'st', title: 'Statements', num: true, get: g => F.fmtInt(g.st) },
        { id: 'tx', title: 'Transactions', num: true, get: g => F.fmtInt(g.tx) },
        { id: 'hours', title: 'Hours saved', num: true, get: g => F.fmtHours(g.tx * m / 60) },
        { id: 'last', title: 'Last activity', get: g => (g.last ? F.fmtDate(g.last) : '-') }];
      table(c, cols, groups, g => setFilter('client', g.key), col => {
        if (col.id === 'hours') S.clientSort = { col: 'hours', dir: -1 };
        else if (S.clientSort.col === col.id) S.clientSort = { col: col.id, dir: -S.clientSort.dir };
        else S.clientSort = { col: col.id, dir: -1 };
        redraw();
      });
    }
    shareRing(card(row, 'Share of transactions'), groups, 'All other clients', 15, g => setFilter('client', g.key));
    if (!S.client) return;
    const mine = P.cur.filter(r => r.client_id === S.client);
    const name = S.d.clientName(S.client) || 'Client';
    const t = card(root, name + ' \u00B7 transactions per period', null, 'wide');
    if (host) t.firstChild.appendChild(button('Year view', 'pbtn yv', () => post({ yearview: String(S.client) })));
    lineChart(t, 230, F.buckets(mine, P.range, P.n, r => r.tx).list, F.fmtInt);
    const row2 = el('div', 'row');
    root.appendChild(row2);
    const accts = groupBy(mine, r => r.account, r => r.account).sort((x, y) => y.tx - x.tx).slice(0, 8);
    barList(card(row2, 'Accounts'), 280, accts.map(g => ({ name: F.cut(g.name, 20), tx: g.tx, st: g.st })));
    const recent = card(row2, 'Recent statements', null, 'wide2');
    const list = mine.slice().sort((x, y) => (y.when || 0) - (x.when || 0));
    paged(recent, 'recent', list, 12, items => table(recent, [
      { title: 'When', get: r => F.fmtDateTime(r.when) },
      { title: 'Account', get: r => el('span', null, [r.account, el('div', 'muted', r.legacy ? 'Tavrel 1.x' : (r.cc ? 'Credit card' : 'Bank account'))]) },
      { title: 'Statement', get: r => { const d = r.tto || r.sto; return d ? F.MONTHS[d.getMonth()].substring(0, 3) + ' ' + d.getFullYear() : '-'; } },
      { title: 'Transactions', num: true, get: r => F.fmtInt(r.tx) },
      { title: 'Credits', num: true, get: r => (r.legacy ? '-' : F.fmtMoney(r.cc ? r.debits : r.credits, true)) },
      { title: 'Debits', num: true, get: r => (r.legacy ? '-' : F.fmtMoney(r.cc ? r.credits : r.debits, true)) },
      { title: 'By', get: r => r.user }], items, showDetails));
    if (list.some(r => r.legacy)) recent.appendChild(el('div', 'note', 'Statements posted with Tavrel 1.x did not record credit and debit amounts, so those columns show a dash. Click any row for its details.'));
  }

  function shareRing(c, groups, otherLabel, cutAt, onClick) {
    const sorted = groups.slice().sort((x, y) => y.tx - x.tx);
    const top = sorted.slice(0, 7), rest = sorted.slice(7);
    const data = top.map(g => ({ name: F.cut(g.name, cutAt), value: g.tx, g: g }));
    if (rest.length) data.push({ name: otherLabel + ' (' + rest.length + ')', value: rest.reduce((s, g) => s + g.tx, 0) });
    const ch = chart(c, 280, {
      tooltip: { trigger: 'item', formatter: p => esc(p.name) + ': ' + esc(F.fmtInt(p.value)) + ' (' + p.percent + '%)' },
      series: [{ type: 'pie', radius: ['45%', '72%'], data: data, label: { color: themeColors().muted, formatter: p => p.name } }]
    });
    ch.on('click', p => { const d = data[p.dataIndex]; if (d && d.g) onClick(d.g); });
  }

  function showDetails(r) {
    const box = clear($('details'));
    const panel = el('div', 'panel');
    panel.appendChild(el('h3', null, r.account === '(no account name)' ? '(no account)' : r.account));
    panel.appendChild(el('div', 'muted', r.client));
    const kv = (k, v) => panel.appendChild(el('div', 'kv', [k, el('b', null, v)]));
    if (!r.legacy) {
      kv('Statement', F.statementSpan(r));
      kv('Kind', (r.cc ? 'Credit card' : 'Bank account') + ' \u00B7 ' + (r.adv ? 'PDF, Advanced Read' : r.csv ? 'CSV file' : 'PDF'));
      if (r.bank || r.acct4) kv('Bank', r.bank + (r.acct4 ? ' \u00B7 ending ' + r.acct4 : ''));
    }
    kv('Transactions', F.fmtInt(r.tx));
    kv('Amounts', r.legacy ? 'not recorded by Tavrel 1.x' : r.cc
      ? F.fmtMoney(r.debits, true) + ' payments and credits \u00B7 ' + F.fmtMoney(r.credits, true) + ' charges'
      : F.fmtMoney(r.credits, true) + ' credits \u00B7 ' + F.fmtMoney(r.debits, true) + ' debits');
    if (r.legacy) { kv('Posted', F.fmtDateTime(r.when)); kv('By', r.user); } else {
      kv('Sent to be read', F.fmtDateTime(r.upAt || r.received) + (r.upBy ? ' by ' + r.upBy : ''));
      kv('Read', F.fmtDateTime(r.converted));
      kv('Sent to QuickBooks', F.fmtDateTime(r.delivered) + (r.user ? ' by ' + r.user : ''));
    }
    kv('Source', r.legacy ? 'Tavrel 1.x' : 'Tavrel 2.0');
    panel.appendChild(button('Close', 'pbtn', closeDetails));
    box.appendChild(panel);
    box.classList.remove('hidden');
  }
  function closeDetails() { $('details').classList.add('hidden'); }

  // ---- Team ---------------------------------------------------------------------------------------------
  function drawTeam(root) {
    const P = periodSets(), m = S.d.minutesPerTx;
    const groups = groupBy(P.cur, r => r.user, r => r.user || '(unknown)').sort((x, y) => y.tx - x.tx);
    const row = el('div', 'row');
    root.appendChild(row);
    const c = card(row, 'Team by usage', null, 'wide2');
    if (!groups.length) c.appendChild(el('div', 'empty', 'No activity in this period.'));
    else table(c, [
      { title: 'Person', get: g => g.name }, { title: 'Statements', num: true, get: g => F.fmtInt(g.st) },
      { title: 'Transactions', num: true, get: g => F.fmtInt(g.tx) }, { title: 'Clients', num: true, get: g => F.fmtInt(Object.keys(g.clients).length) },
      { title: 'Hours saved', num: true, get: g => F.fmtHours(g.tx * m / 60) }, { title: 'Last activity', get: g => (g.last ? F.fmtDate(g.last) : '-') }],
    groups, g => setFilter('user', g.key));
    shareRing(card(row, 'Share of work'), groups, 'All other users', 15, g => setFilter('user', g.key));
    if (S.user) lineChart(card(root, S.user + ' \u00B7 transactions per period', null, 'wide'), 230,
      F.buckets(P.cur.filter(r => r.user === S.user), P.range, P.n, r => r.tx).list, F.fmtInt);
  }

  // ---- ROI ------------------------------------------------------------------------------------------------
  function drawRoi(root) {
    const P = periodSets(), m = S.d.minutesPerTx, rate = S.d.hourlyRate || 30;
    const a = F.aggregates(P.cur, m);
    tiles(root, [{ label: 'Hours saved', value: F.fmtHours(a.hours) }, { label: 'Labor value saved', value: F.fmtMoney(a.hours * rate) },
      { label: '\u2248 work days', value: String(Math.round(a.hours / 8 * 10) / 10) }]);
    const row = el('div', 'row');
    root.appendChild(row);
    const as = card(row, 'Assumptions');
    as.appendChild(el('div', 'kv', ['Minutes per transaction', el('b', null, m + ' min')]));
    as.appendChild(el('div', 'kv', ['Hourly labor rate', el('b', null, F.fmtMoney(rate, rate % 1 !== 0) + '/h')]));
    as.appendChild(el('div', 'note', 'Every transaction Tavrel reads, categorizes and posts is manual keying someone didn\u2019t do. Adjust the assumptions with the ROI assumptions button in the toolbar - they are saved for the whole firm.'));
    const bk = F.buckets(P.cur, P.range, P.n, r => r.tx * m / 60).list;
    let run = 0;
    const cum = bk.map(b => { run += b.value; return { label: b.label, value: Math.round(run * 10) / 10 }; });
    lineChart(card(row, 'Cumulative hours saved', null, 'wide2'), 280, cum, F.fmtHours, ' of hand-keying avoided so far');
    const groups = groupBy(P.cur, r => r.client, r => r.client).sort((x, y) => y.tx - x.tx);
    const s = card(root, 'Savings by client', null, 'wide');
    table(s, [{ title: 'Client', get: g => g.name }, { title: 'Statements', num: true, get: g => F.fmtInt(g.st) },
      { title: 'Transactions', num: true, get: g => F.fmtInt(g.tx) }, { title: 'Hours saved', num: true, get: g => F.fmtHours(g.tx * m / 60) },
      { title: 'Labor value', num: true, get: g => F.fmtMoney(g.tx * m / 60 * rate) }], groups);
  }

  // ---- Live --------------------------------------------------------------------------------------------------
  function drawLive(root) {
    const L = S.live;
    if (!L || !L.available) {
      const net = L && L.reason === 'net';
      root.appendChild(el('div', 'banner' + (net ? ' bad' : ''), net
        ? [el('b', null, 'Can\u2019t reach the Tavrel cloud right now.'), ' The Live view keeps retrying automatically - if this persists, one of our services may be down. The System Status icon on the dock shows live health.']
        : [el('b', null, 'Waiting for the server update.'), ' Live presence needs the latest Tavrel Bridge on the server - everything else on this dashboard works normally.']));
    }
    const today = F.startOfDay(now());
    const done = (S.d ? S.d.rows : []).filter(r => !r.legacy && r.delivered && r.delivered >= today);
    tiles(root, [{ label: 'Queued locally', value: L && L.today ? F.fmtInt(L.today.queued) : '-' },
      { label: 'Statements today', value: F.fmtInt(done.length) }, { label: 'Transactions today', value: F.fmtInt(done.reduce((s, r) => s + r.tx, 0)) }]);
    const people = L && L.available && Array.isArray(L.presence) ? L.presence.slice().sort((x, y) => (x.seen_secs || 0) - (y.seen_secs || 0)) : [];
    const c = card(root, 'Working right now', L && L.available ? '- ' + people.length + ' active - updated ' + (L.now || '') : null, 'wide');
    if (L && L.available && !people.length) c.appendChild(el('div', 'empty', 'No one is active right now.'));
    const list = el('div', 'people');
    people.forEach(p => {
      const mins = Number(p.since_mins) || 0, secs = Number(p.seen_secs) || 0;
      list.appendChild(el('div', 'person', [el('div', 'avatar', F.initials(p.user)),
        el('div', null, [el('b', null, String(p.user || '')), el('div', 'muted', 'WS ' + (p.ws === undefined ? '' : p.ws)),
          el('div', null, String(p.activity || '') || 'In Tavrel'),
          el('div', 'muted', 'active ' + (mins >= 60 ? F.fmtHours(mins / 60) : Math.round(mins) + ' min') + ' \u00B7 seen ' + (secs < 5 ? 'just now' : Math.round(secs) + 's ago'))])]));
    });
    c.appendChild(list);
    const latest = card(root, 'Latest completions', null, 'wide');
    const rows = (S.d ? S.d.rows : []).filter(r => r.when).sort((x, y) => y.when - x.when);
    if (!rows.length) latest.appendChild(el('div', 'empty', 'Nothing completed yet.'));
    paged(latest, 'latest', rows, 14, items => items.forEach(r => latest.appendChild(el('div', 'done-row', [
      el('b', null, r.client), ' ' + r.account + ' - ' + F.fmtInt(r.tx) + ' transactions', el('span', 'muted', ' by ' + r.user),
      el('span', 'when', r.when >= today ? F.fmtTime(r.when) : F.fmtDateTime(r.when))]))));
  }

  // ---- drawing ----------------------------------------------------------------------------------------------
  function drawNow() {
    disposeCharts();
    drawTabBar();
    drawFilterBar();
    printHeader();
    const root = clear($('content'));
    document.body.classList.toggle('printing', S.printing);
    if (S.tab === 'academy') { window.TvAcademy.draw(root); return; }
    if (!S.d) { root.appendChild(el('div', 'empty', 'Loading your firm\u2019s data\u2026')); return; }
    ({ overview: drawOverview, clients: drawClients, team: drawTeam, roi: drawRoi, live: drawLive })[S.tab](root);
    flushCharts();
  }

  // Many rows: the loader shows first, so a slow redraw never looks like a frozen page.
  function redraw() {
    const many = S.d && S.d.rows.length >= 12000 && !S.printing;
    if (!many) { drawNow(); return; }
    if (S.redrawBusy) return;
    S.redrawBusy = true;
    showLoader('Crunching your firm\u2019s numbers\u2026', 'Applying your view to ' + F.fmtInt(S.d.rows.length) + ' statements.', false);
    let done = false;
    const go = () => { if (done) return; done = true; try { drawNow(); } finally { S.redrawBusy = false; hideLoader(); } };
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(go, 30)));
    setTimeout(go, 250);
  }

  // ---- print mode ---------------------------------------------------------------------------------------------
  function enterPrint() {
    if (S.printing) return;
    S.printTheme = S.dark;
    S.printing = true;
    applyTheme(false);
  }
  function leavePrint() {
    if (!S.printing) return;
    S.printing = false;
    applyTheme(S.printTheme === null ? true : S.printTheme);
  }
  window.addEventListener('beforeprint', () => { if (S.hostPrint) return; enterPrint(); drawNow(); });
  window.addEventListener('afterprint', () => { if (S.hostPrint) return; leavePrint(); drawNow(); });

  // ---- messages to the host --------------------------------------------------------------------------------
  function post(obj) { if (host) window.chrome.webview.postMessage(JSON.stringify(obj)); }

  // ---- the host's entry points -------------------------------------------------------------------------------
  window.tvShowLoading = function (title, sub) { showLoader(title, sub, false); };
  window.tvReset = function () { S.buffer = ''; };
  window.tvChunk = function (s) { S.buffer += s; };
  window.tvApply = function () {
    const t = S.buffer;
    S.buffer = '';
    let obj;
    try { obj = JSON.parse(t); } catch (e) { return; }
    window.tvSetData(obj);
  };
  window.tvSetData = function (payload) {
    S.d = F.prepare(payload);
    if (!S.initialDone) {
      S.initialDone = true;
      if (S.d.initialClient > 0) { S.client = String(S.d.initialClient); S.period = 'all'; S.tab = 'clients'; }
    }
    $('tvLoader').classList.remove('instant');
    hideLoader();
    if (S.tab === 'academy') window.TvAcademy.reload(true);
    redraw();
  };
  window.tvSetLive = function (live) {
    S.live = live && typeof live === 'object' ? live : { available: false };
    if (S.tab === 'live') redraw();
  };
  window.tvSetTheme = function (mode) {
    applyTheme(mode !== 'light');
    try { localStorage.setItem('tvTheme', S.dark ? 'dark' : 'light'); } catch (e) { /* storage may be off */ }
    redraw();
  };
  window.tvFocusClient = function (id) {
    if (Number(id) > 0) { S.client = String(id); S.tab = 'clients'; } else S.client = '';
    redraw();
  };
  window.tvPreparePrint = function () {
    S.hostPrint = true;
    enterPrint();
    document.body.style.width = '1000px';
    drawNow();
  };
  window.tvAfterPrint = function () {
    leavePrint();
    S.hostPrint = false;
    document.body.style.width = '';
    drawNow();
  };
  // The view state, for the program's tests.
  window.tvState = function () {
    return { tab: S.tab, period: S.period, client: S.client, user: S.user, type: S.type, dark: S.dark, printing: S.printing, rows: S.d ? S.d.rows.length : -1 };
  };

  window.TvPage = { el: el, esc: esc, button: button, card: card, tiles: tiles, clear: clear, post: post, host: host, redraw: redraw, drawNow: drawNow, state: S };

  document.addEventListener('keydown', e => { if (e.key === 'Escape') closeDetails(); });
  $('details').addEventListener('click', e => { if (e.target === $('details')) closeDetails(); });

  let stored = null;
  try { stored = localStorage.getItem('tvTheme'); } catch (e) { /* storage may be off */ }
  applyTheme(stored !== 'light');
  drawNow();
})();
