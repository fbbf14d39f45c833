// The Team Academy tab: requests to the host by number, answers read loosely from the Academy's
// names, the people list with its filters and menu, invitations and assigned lessons. Names and
// texts from answers enter the page as text only.
(function () {
  'use strict';
  const P = window.TvPage, F = window.TvFig, el = P.el;

  const A = { rid: 0, waiting: {}, data: null, error: null, loading: false, busy: false, filter: 'all', notice: null,
    builder: null, menuFor: null, confirm: null, open: {}, emails: {}, names: {} };

  // ---- the request protocol ---------------------------------------------------------------------
  function request(action, params, done) {
    const rid = ++A.rid;
    A.waiting[rid] = done;
    const msg = Object.assign({ academy: action, rid: rid }, params || {});
    if (!P.host) {
      setTimeout(() => window.tvAcademy({ rid: rid, ok: false, code: 'nohost', message: 'Team Academy works inside Tavrel.' }), 0);
      return rid;
    }
    P.post(msg);
    return rid;
  }
  window.tvAcademy = function (answer) {
    if (!answer || typeof answer !== 'object') return;
    const cb = A.waiting[answer.rid];
    if (!cb) return;
    delete A.waiting[answer.rid];
    cb(answer);
  };

  function first(o, names, dflt) {
    for (const n of names) if (o && o[n] !== undefined && o[n] !== null) return o[n];
    return dflt;
  }
  function readable(user) {
    return String(user || '').toLowerCase().split(/[._\s-]+/).filter(Boolean).map(s => s.charAt(0).toUpperCase() + s.slice(1)).join(' ');
  }
  // A bare yyyy-mm-dd is a local day, not midnight UTC.
  function day(v) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(v || ''));
    if (m) return new Date(+m[1], +m[2] - 1, +m[3]);
    const d = new Date(v);
    return isNaN(d.getTime()) ? null : d;
  }

  function readSeat(s) {
    const certs = first(s, ['certificates'], null);
    return {
      member_id: s.member_id, status: String(s.status || ''), name: String(s.name || ''), email: String(s.email || ''),
      role: String(s.role || 'user'), link: String(s.link || ''), done: Number(first(s, ['lessons_done', 'done'], 0)) || 0,
      total: Number(first(s, ['lessons_total', 'total'], 0)) || 0, lastSeen: first(s, ['last_seen', 'last_seen_at'], null),
      certs: Array.isArray(certs) ? certs.length : Number(first(s, ['certificates', 'certs'], 0)) || 0,
      overdue: Number(first(s, ['overdue', 'overdue_lessons'], 0)) || 0, month: s.lessons_done_month
    };
  }
  function statusOf(p) {
    if (!p.seat || p.seat.member_id === undefined || p.seat.member_id === null) return 'none';
    const s = p.seat.status.toLowerCase();
    if (s === 'removed' || s === 'disabled') return 'removed';
    if (s === 'invited' || s === 'pending') return 'invited';
    return 'joined';
  }
  function readTeam(ans) {
    const people = [], seen = {};
    (first(ans, ['users', 'people'], []) || []).forEach(u => {
      const seatObj = u.seat || (u.member_id !== undefined ? u : null);
      const seat = seatObj ? readSeat(seatObj) : null;
      if (seat && seat.member_id !== undefined) seen[seat.member_id] = true;
      people.push({ user: String(first(u, ['tv_username', 'username', 'user'], '')), seat: seat,
        admin: !!first(u, ['is_admin', 'tv_is_admin'], false), linkState: String(first(u, ['link_state', 'link'], '')),
        masked: String(u.pending_email_masked || '') });
    });
    (first(ans, ['seats', 'email_only'], []) || []).forEach(s => {
      if (seen[s.member_id]) return;
      seen[s.member_id] = true;
      people.push({ user: '', seat: readSeat(s), admin: false, linkState: '', masked: '' });
    });
    people.forEach(p => { p.status = statusOf(p); p.display = (p.seat && p.seat.name) || readable(p.user); });
    const catalogue = (first(ans, ['catalogue', 'catalog', 'lessons'], []) || []).map(l => {
      const id = String(l.id);
      const section = String(first(l, ['section', 'level'], id.split('.')[0]));
      return { id: id, title: String(l.title || id), section: section, sectionTitle: String(first(l, ['section_title', 'level_title'], '')),
        track: String(l.track || (section.charAt(0).toLowerCase() === 'a' ? 'administrator' : 'specialist')), minutes: Number(l.minutes) || 0 };
    });
    const assignments = (ans.assignments || []).filter(a => !a.archived_at).map(a => {
      const prog = first(a, ['per_person'], null) || (Array.isArray(a.people) ? a.people : null) || a.progress || [];
      const lessons = Array.isArray(a.lesson_ids) ? a.lesson_ids : [];
      const progress = prog.map(x => {
        const total = Number(first(x, ['total'], lessons.length)) || 0, done = Number(x.done) || 0;
        return { name: String(x.name || ''), done: done, total: total, complete: x.complete !== undefined ? !!x.complete : total > 0 && done >= total };
      });
      return { id: a.id, title: String(a.title || 'Lessons'), lessons: lessons, members: a.member_ids || null, due: day(a.due_on),
        done: Number(first(a, ['done_people', 'done_count'], progress.filter(x => x.complete).length)) || 0,
        people: typeof a.people === 'number' ? a.people : Number(first(a, ['people_count'], progress.length)) || 0,
        overdue: a.overdue_count, progress: progress };
    });
    return { people: people, catalogue: catalogue, assignments: assignments, summary: ans.summary || null };
  }

  // ---- loading and actions ------------------------------------------------------------------------
  function reload(quiet) {
    // A reload asked for while one is on its way follows it: the answer on its way may have been
    // read before the change that asked for this one.
    if (A.loading) { A.reloadAgain = true; return; }
    A.loading = true;
    A.reloadAgain = false;
    if (!quiet) draw();
    request('team', {}, ans => {
      A.loading = false;
      if (ans.ok) { A.data = readTeam(ans); A.error = null; } else A.error = { message: ans.message || 'The Academy did not answer just now.', code: ans.code };
      draw();
      if (A.reloadAgain) reload(true);
    });
  }
  function notice(text, bad) {
    A.notice = { text: text, bad: bad };
    const mine = A.notice;
    setTimeout(() => { if (A.notice === mine) { A.notice = null; draw(); } }, bad ? 6000 : 3500);
    draw();
  }
  function act(action, params, success, after) {
    if (A.busy) return;
    A.busy = true;
    request(action, params, ans => {
      A.busy = false;
      if (ans.ok) {
        if (success) notice(success(ans), false);
        if (ans.warning) notice(String(ans.warning), true);
        if (after) after(ans);
        reload(true);
      } else notice(ans.message || 'That did not go through. Please try again.', true);
    });
  }
  const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

  function invite(p, done) {
    const key = p.user || (p.seat && p.seat.member_id);
    const email = (A.emails[key] || '').trim();
    const name = (A.names[key] || '').trim() || p.display;
    if (!EMAIL.test(email)) { A.badEmail = key; notice('Type a work email for ' + (name || 'this person') + '.', true); return false; }
    const params = { email: email, name: name, role: p.admin ? 'admin' : 'user', lang: 'en' };
    if (p.user) params.tv_username = p.user;
    if (done) { request('invite', params, done); return true; }
    act('invite', params, () => 'Invite sent to ' + name + '.');
    return true;
  }

  function bulkInvite() {
    const todo = A.data.people.filter(p => (p.status === 'none' || p.status === 'removed') && EMAIL.test((A.emails[p.user || (p.seat && p.seat.member_id)] || '').trim()));
    if (!todo.length) { notice('Type a work email next to each person you want to invite, then try again.', true); return; }
    let sent = 0;
    const failed = [];
    const next = i => {
      if (i >= todo.length) {
        const text = sent + (sent === 1 ? ' invite sent.' : ' invites sent.') + (failed.length ? ' Not sent: ' + failed.join(', ') + '.' : '');
        notice(text, failed.length > 0);
        reload(true);
        return;
      }
      invite(todo[i], ans => { if (ans.ok) sent++; else failed.push(todo[i].display); next(i + 1); });
    };
    next(0);
  }

  // ---- drawing ----------------------------------------------------------------------------------------
  let root = null;
  function draw(into) {
    if (into) root = into;
    if (!root || P.state.tab !== 'academy') return;
    P.clear(root);
    if (A.notice) root.appendChild(el('div', 'notice' + (A.notice.bad ? ' bad' : ''), A.notice.text));
    if (!A.data) {
      if (A.error) {
        const forbidden = A.error.code === 'forbidden' || A.error.code === 'not_admin';
        const c = P.card(root, forbidden ? 'For Tavrel administrators' : 'The Academy did not answer', null, 'wide');
        c.appendChild(el('div', null, A.error.message));
        if (!forbidden) c.appendChild(P.button('Try again', 'pbtn', () => { A.error = null; reload(false); }));
        return;
      }
      root.appendChild(el('div', 'empty', 'Loading your team\u2026'));
      if (!A.loading) reload(false);
      return;
    }
    const D = A.data, people = D.people, sum = D.summary || {};
    const inAcademy = people.filter(p => p.status === 'joined' || p.status === 'invited');
    const weekAgo = Date.now() - 7 * 86400000;
    const anyMonth = people.some(p => p.seat && p.seat.month !== undefined);
    P.tiles(root, [
      { label: 'People in the Academy', value: String(first(sum, ['people'], inAcademy.length)) },
      { label: 'Active this week', value: String(first(sum, ['active_week'], people.filter(p => p.seat && p.seat.lastSeen && new Date(p.seat.lastSeen).getTime() >= weekAgo).length)) },
      { label: 'Lessons done this month', value: String(first(sum, ['lessons_month'], anyMonth ? people.reduce((s, p) => s + (Number(p.seat && p.seat.month) || 0), 0) : 0)) },
      { label: 'Certificates', value: String(first(sum, ['certificates'], people.reduce((s, p) => s + (p.seat ? p.seat.certs : 0), 0))) }]);
    drawPeople(P.card(root, 'People', '\u00B7 everyone on Tavrel, plus anyone invited by email', 'wide'), people);
    drawAssignments(P.card(root, 'Assigned lessons', '\u00B7 pick lessons, people and a due date; reminders go out on their own', 'wide'), D);
    if (A.confirm) drawConfirm();
  }

  function stalled(p) {
    if (!(p.status === 'joined' || p.status === 'invited') || !p.seat) return false;
    const s = p.seat;
    if (!(s.done > 0 && (s.total === 0 || s.done < s.total))) return false;
    return !s.lastSeen || (Date.now() - new Date(s.lastSeen).getTime()) > 14 * 86400000;
  }
  const FILTERS = [
    ['all', 'Everyone', () => true, 'No one matches.'],
    ['notstarted', 'Not started', p => (p.status === 'joined' || p.status === 'invited') && p.seat && p.seat.done === 0, 'Everyone has started.'],
    ['stalled', 'Stalled', stalled, 'No one has stalled. Nice.'],
    ['overdue', 'Overdue', p => p.seat && p.seat.overdue > 0, 'Nothing is overdue.']];

  function lastSeenText(v) {
    if (!v) return 'Never';
    const d = new Date(v);
    if (isNaN(d.getTime())) return 'Never';
    const days = Math.floor((F.startOfDay(new Date()) - F.startOfDay(d)) / 86400000);
    if (days <= 0) return 'Today';
    if (days === 1) return 'Yesterday';
    return days < 30 ? days + ' days ago' : F.fmtDate(d);
  }

  function drawPeople(c, people) {
    const chips = el('div', 'metric-chips');
    FILTERS.forEach(f => chips.appendChild(P.button(f[1] + ' ' + people.filter(f[2]).length, 'chip' + (A.filter === f[0] ? ' on' : ''), () => { A.filter = f[0]; draw(); })));
    c.appendChild(chips);
    if (!people.length) { c.appendChild(el('div', 'empty', [el('b', null, 'No one here yet'), el('div', null, 'Tavrel users appear here on their own. Invite anyone else by email.')])); return; }
    const f = FILTERS.find(x => x[0] === A.filter);
    const shown = people.filter(f[2]);
    if (!shown.length) { c.appendChild(el('div', 'empty', f[3])); return; }
    const t = el('table', 'grid');
    const hr = el('tr');
    ['Person', 'Windows user', 'Status', 'Progress', 'Last seen', 'Certificates', ''].forEach(h => hr.appendChild(el('th', null, h)));
    t.appendChild(el('thead', null, hr));
    const tb = el('tbody');
    shown.forEach(p => tb.appendChild(personRow(p)));
    t.appendChild(tb);
    c.appendChild(t);
    if (people.some(p => p.status === 'none' || p.status === 'removed')) c.appendChild(P.button('Invite everyone with an email', 'pbtn', bulkInvite));
  }

  function personRow(p) {
    const tr = el('tr');
    const key = p.user || (p.seat && p.seat.member_id);
    if (p.status === 'none' || p.status === 'removed') {
      const name = el('input');
      name.value = A.names[key] !== undefined ? A.names[key] : p.display;
      name.addEventListener('input', () => { A.names[key] = name.value; });
      const email = el('input');
      email.placeholder = 'Work email';
      email.value = A.emails[key] !== undefined ? A.emails[key] : (p.status === 'removed' && p.seat ? p.seat.email : '');
      A.emails[key] = email.value;
      if (A.badEmail === key) email.classList.add('bad');
      email.addEventListener('input', () => { A.emails[key] = email.value; });
      tr.appendChild(el('td', null, name));
      tr.appendChild(el('td', null, p.user || 'Not on Tavrel'));
      tr.appendChild(el('td', null, p.status === 'removed' ? 'Removed' : 'Not invited'));
      tr.appendChild(el('td', null, email));
      tr.appendChild(el('td', null, P.button('Invite', 'pbtn', () => invite(p))));
      tr.appendChild(el('td'));
      tr.appendChild(el('td'));
      return tr;
    }
    const s = p.seat;
    tr.appendChild(el('td', null, [el('b', null, s.name || s.email), s.role === 'admin' ? el('span', 'tag', 'admin') : null, el('div', 'muted', s.email)]));
    const link = p.linkState === 'pending' ? (p.masked ? 'waiting for ' + p.masked : 'link not confirmed yet') : '';
    tr.appendChild(el('td', null, p.user ? [p.user, link ? el('div', 'muted', link) : null] : 'email only'));
    tr.appendChild(el('td', null, [p.status === 'invited' ? 'Invited' : 'Joined', s.overdue > 0 ? el('div', 'bad', s.overdue + ' overdue') : null]));
    const bar = el('div', 'progress');
    const fill = el('div', 'fill');
    fill.style.width = (s.total > 0 ? Math.min(100, s.done / s.total * 100) : 0) + '%';
    bar.appendChild(fill);
    tr.appendChild(el('td', null, [bar, s.total > 0 ? s.done + ' of ' + s.total : s.done + ' done']));
    tr.appendChild(el('td', null, lastSeenText(s.lastSeen)));
    tr.appendChild(el('td', null, s.certs ? String(s.certs) : 'None yet'));
    const menuCell = el('td', 'menu-cell');
    menuCell.appendChild(P.button('\u22EF', 'pbtn', () => { A.menuFor = A.menuFor === s.member_id ? null : s.member_id; draw(); }));
    if (A.menuFor === s.member_id) {
      const name = p.display || s.email;
      const menu = el('div', 'menu');
      if (p.status === 'invited') menu.appendChild(P.button('Resend invite', 'mi', () => { A.menuFor = null; act('resend', { member_id: s.member_id }, () => 'Invite sent again to ' + name + '.'); }));
      const admin = s.role === 'admin';
      menu.appendChild(P.button(admin ? 'Make user' : 'Make admin', 'mi', () => {
        A.menuFor = null;
        act('set_role', { member_id: s.member_id, role: admin ? 'user' : 'admin' }, () => name + (admin ? ' is now an Academy user.' : ' is now an Academy admin.'));
      }));
      menu.appendChild(P.button('Remove from Academy', 'mi', () => {
        A.menuFor = null;
        A.confirm = { title: 'Remove ' + name + ' from the Academy?', body: 'They lose access to the Academy and its lessons. You can invite them again any time.',
          ok: () => act('remove', { member_id: s.member_id }, () => name + ' was removed from the Academy.') };
        draw();
      }));
      menuCell.appendChild(menu);
    }
    tr.appendChild(menuCell);
    return tr;
  }

  function drawConfirm() {
    const box = el('div', 'overlay');
    const panel = el('div', 'panel', [el('h3', null, A.confirm.title), el('div', null, A.confirm.body)]);
    panel.appendChild(P.button('Cancel', 'pbtn', () => { A.confirm = null; draw(); }));
    panel.appendChild(P.button('Remove', 'pbtn danger', () => { const ok = A.confirm.ok; A.confirm = null; ok(); draw(); }));
    box.appendChild(panel);
    root.appendChild(box);
  }

  function drawAssignments(c, D) {
    const today = F.startOfDay(new Date());
    if (!D.assignments.length) c.appendChild(el('div', 'empty', 'Nothing assigned yet. Assign a section to the whole team, or a few lessons to one person.'));
    D.assignments.forEach(a => {
      const late = a.due && a.due < today && a.done < a.people;
      const overdue = a.overdue !== undefined && a.overdue !== null ? Number(a.overdue) : (late ? a.people - a.done : 0);
      const box = el('div', 'assignment');
      box.appendChild(el('b', null, a.title));
      box.appendChild(el('span', late ? 'bad' : 'muted', ' Due ' + (a.due ? F.fmtDate(a.due) : '-')));
      box.appendChild(el('span', 'muted', ' \u00B7 ' + a.lessons.length + (a.lessons.length === 1 ? ' lesson' : ' lessons') + ' \u00B7 ' +
        (a.members === null ? 'everyone' : a.people + (a.people === 1 ? ' person' : ' people')) + ' \u00B7 ' + a.done + ' of ' + a.people + ' done'));
      if (overdue > 0) box.appendChild(el('span', 'bad', ' \u00B7 ' + overdue + ' overdue'));
      const open = !!A.open[a.id];
      box.appendChild(P.button(open ? 'Hide people' : 'Show people', 'pbtn', () => { A.open[a.id] = !open; draw(); }));
      box.appendChild(P.button('Remove', 'pbtn', () => {
        A.confirm = { title: 'Remove "' + a.title + '"?', body: 'People keep the lessons they finished. The due date and its reminders stop.',
          ok: () => act('unassign', { assignment_id: a.id }, () => 'Assignment removed.') };
        draw();
      }));
      if (open) {
        if (!a.progress.length) box.appendChild(el('div', 'muted', 'No one yet.'));
        a.progress.forEach(x => box.appendChild(el('div', null, (x.complete ? '\u2714 ' : '') + (x.name || 'Someone') + ' \u00B7 ' + (x.complete ? 'done' : x.done + ' of ' + x.total))));
      }
      c.appendChild(box);
    });
    if (!A.builder) { c.appendChild(P.button('Assign lessons', 'pbtn primary', () => { A.builder = newBuilder(); draw(); })); return; }
    drawBuilder(c, D);
  }

  function newBuilder() {
    const due = new Date();
    due.setDate(due.getDate() + 14);
    return { picked: {}, everyone: true, chosen: {}, due: F.parseDate && due.getFullYear() + '-' + String(due.getMonth() + 1).padStart(2, '0') + '-' + String(due.getDate()).padStart(2, '0'), name: '', shown: {} };
  }

  function autoTitle(D, B) {
    const ids = D.catalogue.filter(l => B.picked[l.id]).map(l => l);
    if (!ids.length) return 'Name this assignment';
    if (ids.length === 1) return ids[0].title;
    const sec = ids[0].section;
    const whole = D.catalogue.filter(l => l.section === sec);
    if (ids.every(l => l.section === sec) && whole.length === ids.length) return ids[0].sectionTitle || ('Section ' + sec);
    return ids.length + ' lessons';
  }

  function drawBuilder(c, D) {
    const B = A.builder, box = el('div', 'builder');
    box.appendChild(el('h4', null, '1 \u00B7 Lessons'));
    if (!D.catalogue.length) box.appendChild(el('div', 'muted', 'The lesson list is not available just now.'));
    const tracks = {};
    D.catalogue.forEach(l => { (tracks[l.track] = tracks[l.track] || {}); (tracks[l.track][l.section] = tracks[l.track][l.section] || []).push(l); });
    Object.keys(tracks).forEach(tr => {
      box.appendChild(el('div', 'track', tr === 'administrator' ? 'Administrator track' : tr === 'specialist' ? 'Specialist track' : readable(tr)));
      Object.keys(tracks[tr]).forEach((sec, i) => {
        const ls = tracks[tr][sec];
        const picked = ls.filter(l => B.picked[l.id]).length;
        const tick = el('input');
        tick.type = 'checkbox';
        tick.checked = picked === ls.length;
        tick.addEventListener('change', () => { ls.forEach(l => { B.picked[l.id] = tick.checked; }); draw(); });
        const line = el('div', 'section', [tick, ' ' + (ls[0].sectionTitle || 'Section ' + (i + 1)) + ' \u00B7 ' + ls.length + (ls.length === 1 ? ' lesson' : ' lessons') +
          ' \u00B7 ' + ls.reduce((s, l) => s + l.minutes, 0) + ' min' + (picked && picked < ls.length ? ' \u00B7 ' + picked + ' picked' : '')]);
        line.appendChild(P.button(B.shown[sec] ? 'Hide lessons' : 'Pick lessons', 'pbtn', () => { B.shown[sec] = !B.shown[sec]; draw(); }));
        box.appendChild(line);
        if (B.shown[sec]) ls.forEach(l => {
          const t = el('input');
          t.type = 'checkbox';
          t.checked = !!B.picked[l.id];
          t.addEventListener('change', () => { B.picked[l.id] = t.checked; draw(); });
          box.appendChild(el('div', 'lesson', [t, ' ' + l.title + ' \u00B7 ' + l.minutes + ' min']));
        });
      });
    });
    box.appendChild(el('h4', null, '2 \u00B7 Who'));
    const everyone = P.button('Everyone in the Academy', 'chip' + (B.everyone ? ' on' : ''), () => { B.everyone = true; draw(); });
    const chosen = P.button('Chosen people', 'chip' + (!B.everyone ? ' on' : ''), () => { B.everyone = false; draw(); });
    box.appendChild(el('div', null, [everyone, chosen]));
    const members = D.people.filter(p => p.status === 'joined' || p.status === 'invited');
    if (!B.everyone) {
      if (!members.length) box.appendChild(el('div', 'muted', 'Invite people first, then assign them lessons.'));
      members.forEach(p => {
        const t = el('input');
        t.type = 'checkbox';
        t.checked = !!B.chosen[p.seat.member_id];
        t.addEventListener('change', () => { B.chosen[p.seat.member_id] = t.checked; draw(); });
        box.appendChild(el('div', null, [t, ' ' + (p.display || p.seat.email)]));
      });
    }
    box.appendChild(el('h4', null, '3 \u00B7 Due date'));
    const due = el('input');
    due.type = 'date';
    due.value = B.due;
    due.addEventListener('change', () => { B.due = due.value; draw(); });
    const name = el('input');
    name.placeholder = autoTitle(D, B);
    name.value = B.name;
    name.addEventListener('input', () => { B.name = name.value; });
    box.appendChild(el('label', null, ['Due on ', due]));
    box.appendChild(el('label', null, [' Name ', name]));
    const lessons = D.catalogue.filter(l => B.picked[l.id]).map(l => l.id);
    const who = Object.keys(B.chosen).filter(k => B.chosen[k]);
    const ok = lessons.length > 0 && B.due && (B.everyone || who.length > 0);
    const go = P.button('Assign ' + lessons.length + (lessons.length === 1 ? ' lesson' : ' lessons'), 'pbtn primary', () => {
      const title = B.name.trim() || autoTitle(D, B);
      const ids = members.filter(p => B.chosen[p.seat.member_id]).map(p => p.seat.member_id);
      act('assign', { title: title, lesson_ids: lessons, member_ids: B.everyone ? null : ids, due_on: B.due },
        () => '"' + title + '" assigned.', () => { A.builder = null; });
    });
    go.disabled = !ok;
    box.appendChild(go);
    box.appendChild(P.button('Cancel', 'pbtn', () => { A.builder = null; draw(); }));
    c.appendChild(box);
  }

  document.addEventListener('keydown', e => {
    if (e.key !== 'Escape') return;
    if (A.confirm) { A.confirm = null; draw(); } else if (A.menuFor !== null) { A.menuFor = null; draw(); }
  });
  document.addEventListener('click', e => {
    if (A.menuFor !== null && !e.target.closest('.menu-cell')) { A.menuFor = null; draw(); }
  });

  window.TvAcademy = { draw: draw, reload: reload, request: request, state: A, readTeam: readTeam };
})();
