// The dashboard page's data side: the payload turned into one list of statement rows, the filters
// and periods that select from it, and every figure and format the tabs show. No DOM here: the page
// (dash-page.js) draws, and the program's tests call these functions in the engine.
(function () {
  'use strict';

  const DAY = 86400000;
  const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
    'October', 'November', 'December'];
  const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

  function text(v) { return v === undefined || v === null ? '' : String(v); }
  function num(v) { const n = Number(v); return isFinite(n) ? n : 0; }
  function flag(v) { return v === true || v === 1 || v === '1' || v === 'true' || v === 'True'; }

  // A service stamp as the local wall-clock time it names: the "Z" (with any fraction before it) is
  // dropped, never converted.
  function parseStamp(v) {
    let s = text(v).trim();
    if (!s) return null;
    if (s.length > 10 && s.charAt(10) === ' ') s = s.substring(0, 10) + 'T' + s.substring(11);
    s = s.replace(/(\.\d+)?Z$/i, '');
    const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(s);
    if (!m) return null;
    const d = new Date(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0), +(m[6] || 0));
    return isNaN(d.getTime()) ? null : d;
  }

  // A statement date: yyyy-mm-dd or m/d/yyyy (two-digit years are 20xx); outside 2005..2100 none.
  function parseDate(v) {
    const s = text(v).trim();
    if (!s) return null;
    let y, mo, d;
    let m = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(s);
    if (m) { y = +m[1]; mo = +m[2]; d = +m[3]; } else {
      m = /^(\d{1,2})\/(\d{1,2})\/(\d{2,4})$/.exec(s.split(' ')[0]);
      if (!m) return null;
      mo = +m[1]; d = +m[2]; y = +m[3];
      if (m[3].length <= 2) y += 2000;
    }
    if (y < 2005 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31) return null;
    return new Date(y, mo - 1, d);
  }

  // UNIQUE_ID: dd-mm-yy -- hh-nn-ss-zzz -- Windows user -- ...
  function parseUid(v) {
    const parts = text(v).split('--');
    if (parts.length < 3) return { upAt: null, upBy: '' };
    const upBy = parts[2];
    let upAt = null;
    const dm = /^(\d{1,2})-(\d{1,2})-(\d{2,4})$/.exec(parts[0]);
    const tm = /^(\d{1,2})-(\d{1,2})/.exec(parts[1]);
    if (dm && tm) {
      let y = +dm[3];
      if (dm[3].length <= 2) y += 2000;
      const d = new Date(y, +dm[2] - 1, +dm[1], +tm[1], +tm[2]);
      if (y >= 2005 && d.getFullYear() === y && d.getMonth() === +dm[2] - 1 && d.getDate() === +dm[1]) upAt = d;
    }
    return { upAt: upAt, upBy: upBy };
  }

  const DATE_LIKE = /^\d{1,2}-\d{1,2}-\d{2,4}$/;

  function prepare(payload) {
    const p = payload || {};
    const settings = p.settings || {};
    const users = Array.isArray(p.users) ? p.users : [];
    const userOfWs = {};
    users.forEach(u => { const n = text(u.name).trim(); if (n && !(u.ws in userOfWs)) userOfWs[u.ws] = n; });
    const rows = [];
    (Array.isArray(p.rows_raw) ? p.rows_raw : []).forEach(r => {
      if (!r || typeof r !== 'object') return;
      const received = parseStamp(r.FILE_RECEIVED), converted = parseStamp(r.FILE_CONVERTED),
        delivered = parseStamp(r.PARTNER_RECEIVED_FILE);
      const ws = num(r.WORKSTATION);
      const uid = parseUid(r.UNIQUE_ID);
      const tx = num(r.TRANSACTIONS) > 0 ? num(r.TRANSACTIONS) : num(r.ENTRIES_FOUND);
      const digits = text(r.ACCOUNT_NUMBER).replace(/\D/g, '');
      const id = text(r.CLIENT_ID);
      rows.push({
        when: delivered || converted || received, received: received, converted: converted, delivered: delivered,
        client_id: id, client: text(r.CLIENT_ID_NAME).trim() || ('Client #' + id),
        account: text(r.ACCOUNT_NAME).trim() || '(no account name)', ws: ws,
        user: userOfWs[ws] || uid.upBy || ('WS ' + ws), tx: tx,
        credits: num(r.CREDITS_TOTAL), debits: num(r.DEBITS_TOTAL),
        csv: flag(r.CSV), cc: flag(r.CREDITCARD), adv: num(r.VERSION) >= 2,
        sfrom: parseDate(r.STATEMENT_FROM), sto: parseDate(r.STATEMENT_TO),
        tfrom: parseDate(r.TRANSACTIONS_DATED_FROM), tto: parseDate(r.TRANSACTIONS_DATED_TO),
        bank: text(r.BANK).trim(), acct4: digits.length >= 4 ? digits.slice(-4) : '',
        upAt: uid.upAt, upBy: uid.upBy, legacy: false
      });
    });
    let v2first = null;
    rows.forEach(r => { if (r.when && (!v2first || r.when < v2first)) v2first = r.when; });
    const legacy = [];
    (Array.isArray(p.legacy_raw) ? p.legacy_raw : []).forEach(r => {
      if (!r || typeof r !== 'object') return;
      const when = parseStamp(r.DATETIME);
      if (when && v2first && when >= v2first) return;
      const ws = num(r.WORKSTATION);
      const name = text(r.USERNAME).trim();
      const id = text(r.CLIENT_ID);
      legacy.push({
        when: when, received: null, converted: null, delivered: null, client_id: id,
        client: text(r.CLIENT_NAME).trim() || ('Client #' + id),
        account: text(r.ACCOUNT).trim() || '(no account name)', ws: ws,
        user: name && !DATE_LIKE.test(name) ? name : (userOfWs[ws] || 'Tavrel 1.x'),
        tx: num(r.TOTAL_TRANSACTIONS), credits: 0, debits: 0, csv: false, cc: false, adv: false,
        sfrom: null, sto: null, tfrom: null, tto: null, bank: '', acct4: '', upAt: null, upBy: '', legacy: true
      });
    });
    let legacyInfo = null;
    if (legacy.length) {
      let first = null, last = null;
      legacy.forEach(r => { if (r.when) { if (!first || r.when < first) first = r.when; if (!last || r.when > last) last = r.when; } });
      legacyInfo = { count: legacy.length, first: first, last: last, v2first: v2first };
    }
    const all = rows.concat(legacy);
    // Drop-downs: each client under its newest name; users without the older release's stand-in.
    const newest = {};
    all.forEach(r => {
      const t = r.when ? r.when.getTime() : -Infinity;
      const seen = newest[r.client_id];
      if (!seen || t >= seen.t) newest[r.client_id] = { t: t, name: r.client };
    });
    const clients = Object.keys(newest).map(id => ({ id: id, name: newest[id].name }))
      .sort((a, b) => a.name.localeCompare(b.name));
    const userSet = {};
    all.forEach(r => { if (r.user !== 'Tavrel 1.x') userSet[r.user] = true; });
    return {
      rows: all, legacyInfo: legacyInfo, clients: clients, clientName: id => (newest[id] ? newest[id].name : ''),
      users: Object.keys(userSet).sort((a, b) => a.localeCompare(b)),
      minutesPerTx: num(settings.minutes_per_tx) || 2, hourlyRate: num(settings.hourly_rate) || 30,
      firm: text((p.meta || {}).firm), appVer: text((p.meta || {}).app_ver),
      initialClient: num((p.meta || {}).initial_client_id)
    };
  }

  // Filters, applied before the period.
  function filterRows(rows, view) {
    return rows.filter(r => {
      if (view.data === 'v2' && r.legacy) return false;
      if (view.client && r.client_id !== String(view.client)) return false;
      if (view.user && r.user !== view.user) return false;
      if (view.type) {
        if (r.legacy) return false;
        if (view.type === 'adv' && !r.adv) return false;
        if (view.type === 'pdf' && (r.csv || r.adv)) return false;
        if (view.type === 'csv' && (!r.csv || r.adv)) return false;
        if (view.type === 'cc' && !r.cc) return false;
        if (view.type === 'bank' && r.cc) return false;
      }
      return true;
    });
  }

  function startOfDay(d) { return new Date(d.getFullYear(), d.getMonth(), d.getDate()); }

  // The period's start and end (null = open) at the time now.
  function periodRange(view, now) {
    const today = startOfDay(now);
    switch (view.period) {
      case 'today': return { start: today, end: null };
      case 'week': return { start: new Date(today.getFullYear(), today.getMonth(), today.getDate() - today.getDay()), end: null };
      case 'month': return { start: new Date(now.getFullYear(), now.getMonth(), 1), end: null };
      case 'quarter': return { start: new Date(now.getFullYear(), now.getMonth() - now.getMonth() % 3, 1), end: null };
      case 'year': return { start: new Date(now.getFullYear(), 0, 1), end: null };
      case 'custom': {
        const from = view.from ? parseDate(view.from) : null, to = view.to ? parseDate(view.to) : null;
        return { start: from, end: to ? new Date(to.getFullYear(), to.getMonth(), to.getDate(), 23, 59, 59, 999) : null };
      }
      default: return { start: null, end: null };
    }
  }

  function fmtDate(d) { return d ? (d.getMonth() + 1) + '/' + d.getDate() + '/' + d.getFullYear() : '-'; }
  function fmtTime(d) {
    const h = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
    return h + ':' + String(d.getMinutes()).padStart(2, '0') + ' ' + (d.getHours() < 12 ? 'AM' : 'PM');
  }
  function fmtDateTime(d) { return d ? fmtDate(d) + ' ' + fmtTime(d) : '-'; }

  function periodLabel(view) {
    const names = { today: 'today', week: 'this week', month: 'this month', quarter: 'this quarter', year: 'this year', all: 'all time' };
    if (view.period !== 'custom') return names[view.period] || 'all time';
    const from = view.from ? parseDate(view.from) : null, to = view.to ? parseDate(view.to) : null;
    return (from ? fmtDate(from) : 'start') + ' - ' + (to ? fmtDate(to) : 'today');
  }

  // The span of the same length that ends 1 ms before the period starts; none for "all".
  function previousRange(view, now) {
    if (view.period === 'all') return null;
    const r = periodRange(view, now);
    if (!r.start) return null;
    const end = r.end || now;
    const len = end.getTime() - r.start.getTime();
    return { start: new Date(r.start.getTime() - 1 - len), end: new Date(r.start.getTime() - 1) };
  }

  function inRange(rows, range) {
    return rows.filter(r => r.when && (!range.start || r.when >= range.start) && (!range.end || r.when <= range.end));
  }

  function rowTurnaround(r) {
    if (!r.delivered) return null;
    let m = r.received ? (r.delivered - r.received) / 60000 : -1;
    if ((m < 0) && r.converted) m = (r.delivered - r.converted) / 60000;
    return m >= 0 && m < 20160 ? m : null;
  }

  function aggregates(rows, minutesPerTx) {
    const a = { statements: rows.length, transactions: 0, value: 0, clients: 0, users: 0, hours: 0, turnaround: null };
    const clients = {}, users = {};
    let tSum = 0, tCount = 0;
    rows.forEach(r => {
      a.transactions += r.tx;
      if (!r.legacy) a.value += r.credits + r.debits;
      clients[r.client] = true; users[r.user] = true;
      const t = rowTurnaround(r);
      if (t !== null) { tSum += t; tCount++; }
    });
    a.clients = Object.keys(clients).length;
    a.users = Object.keys(users).length;
    a.hours = a.transactions * minutesPerTx / 60;
    a.turnaround = tCount ? tSum / tCount : null;
    return a;
  }

  const MON3 = m => MONTHS[m].substring(0, 3);
  const DAY3 = d => WEEKDAYS[d].substring(0, 3);
  function hourLabel(h) { return (h % 12 === 0 ? 12 : h % 12) + (h < 12 ? ' AM' : ' PM'); }

  // The trend buckets of the rows between start and end: [{label, t, value}] for buckets with rows.
  function buckets(rows, range, now, valueOf) {
    let start = range.start;
    if (!start) {
      rows.forEach(r => { if (r.when && (!start || r.when < start)) start = r.when; });
      if (!start) start = startOfDay(now);
    }
    const end = range.end || now;
    const days = Math.max(1, (end - start) / DAY);
    let unit, keyOf, labelOf;
    if (days <= 2) {
      unit = 'hour';
      keyOf = d => new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours());
      labelOf = d => (days > 1 ? DAY3(d.getDay()) + ' ' : '') + hourLabel(d.getHours());
    } else if (days <= 62) {
      unit = 'day';
      keyOf = startOfDay;
      labelOf = d => (days <= 7 ? DAY3(d.getDay()) + ' ' + d.getDate() : MON3(d.getMonth()) + ' ' + d.getDate());
    } else if (days <= 220) {
      unit = 'week';
      keyOf = d => new Date(d.getFullYear(), d.getMonth(), d.getDate() - d.getDay());
      labelOf = d => 'wk of ' + MON3(d.getMonth()) + ' ' + d.getDate();
    } else {
      unit = 'month';
      keyOf = d => new Date(d.getFullYear(), d.getMonth(), 1);
      labelOf = d => MON3(d.getMonth()) + ' ' + String(d.getFullYear() % 100).padStart(2, '0');
    }
    const map = new Map();
    rows.forEach(r => {
      if (!r.when) return;
      const k = keyOf(r.when).getTime();
      map.set(k, (map.get(k) || 0) + valueOf(r));
    });
    const list = Array.from(map.keys()).sort((a, b) => a - b)
      .map(k => ({ t: k, label: labelOf(new Date(k)), value: Math.round(map.get(k) * 100) / 100 }));
    return { unit: unit, list: list };
  }

  function fmtInt(n) { return Math.round(num(n)).toLocaleString('en-US'); }
  function fmtMoney(n, cents) {
    const v = num(n);
    const s = Math.abs(v).toLocaleString('en-US', { minimumFractionDigits: cents ? 2 : 0, maximumFractionDigits: cents ? 2 : 0 });
    return (v < 0 ? '-$' : '$') + s;
  }
  function fmtHours(h) {
    const mins = Math.round(num(h) * 60);
    if (mins < 60) return mins + ' min';
    const hh = Math.floor(mins / 60), mm = mins % 60;
    return mm ? hh + ' h ' + mm + ' min' : hh + ' h';
  }
  function fmtDuration(m) {
    if (m === null || m === undefined) return '-';
    if (m < 1) return '<1 min';
    if (m < 90) return Math.round(m) + ' min';
    if (m < 2880) return fmtHours(m / 60);
    return (m / 1440).toFixed(1) + ' days';
  }
  function fmtChange(cur, prev, hasPrev) {
    if (!hasPrev) return '';
    if (prev === 0) return cur > 0 ? 'new this period' : '-';
    const p = Math.round((cur - prev) / prev * 100);
    if (p > 0) return '\u25B2 ' + p + '% vs prior';
    if (p < 0) return '\u25BC ' + Math.abs(p) + '% vs prior';
    return 'flat vs prior';
  }

  // The statement period of a recent statement's details.
  function statementSpan(r) {
    const start = r.sfrom || r.tfrom, end = r.sto || r.tto;
    const short = d => MON3(d.getMonth()) + ' ' + d.getDate();
    if (!end) return 'Dates not known';
    if (!r.sto) return MONTHS[end.getMonth()] + ' ' + end.getFullYear();
    if (!start || start > end) return short(end) + ', ' + end.getFullYear();
    if (start.getFullYear() === end.getFullYear()) return short(start) + ' to ' + short(end) + ', ' + end.getFullYear();
    return short(start) + ', ' + start.getFullYear() + ' to ' + short(end) + ', ' + end.getFullYear();
  }

  // "AB" from "Ann-Marie Bell", parts split at blanks, dots, underscores and hyphens.
  function initials(name) {
    const parts = text(name).split(/[\s._-]+/).filter(Boolean);
    if (!parts.length) return '?';
    const first = parts[0].charAt(0), last = parts.length > 1 ? parts[parts.length - 1].charAt(0) : '';
    return (first + last).toUpperCase();
  }

  function cut(name, max) { const s = text(name); return s.length > max ? s.substring(0, max - 1) + '\u2026' : s; }

  window.TvFig = {
    parseStamp, parseDate, parseUid, prepare, filterRows, periodRange, periodLabel, previousRange, inRange,
    rowTurnaround, aggregates, buckets, fmtInt, fmtMoney, fmtHours, fmtDuration, fmtChange, fmtDate, fmtTime,
    fmtDateTime, statementSpan, initials, cut, startOfDay, MONTHS, WEEKDAYS, hourLabel
  };
})();
