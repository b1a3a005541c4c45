// The reader page's half of the bridge. It runs in the client's own script world, in the main frame only, so
// nothing in the page can call it or post through it. The page markup it relies on:
//   [data-message="<id>"]        a message block (ids in page form); "selected" marks the selected one
//   [data-cvt="<key>"][data-cvt-id="<value>"]  a control: a click posts {<key>: <value>} on "msg"
//   .cvt-quote, .cvt-header, .cvt-star, img.cvt-avatar   parts of a message block
//   #cvt_thread_expander, #cvt_hidden_messages, #cvt_labels   the thread's expander, hidden middle and chips
'use strict';
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  function post(obj) { if (handlers && handlers.msg) handlers.msg.postMessage(obj); }
  function log(text) { if (handlers && handlers.log) handlers.log.postMessage({ log: String(text) }); }
  function err(text) { if (handlers && handlers.log) handlers.log.postMessage({ err: String(text) }); }

  function decode(argument) {
    const binary = atob(argument);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return JSON.parse(new TextDecoder().decode(bytes));
  }
  function block(id) {
    for (const element of document.querySelectorAll('[data-message]'))
      if (element.getAttribute('data-message') === id) return element;
    return null;
  }
  function toggle(element, name, on) { if (element) element.classList.toggle(name, on); }
  // Markup arriving from the client (hidden messages, label chips) is parsed inert: scripts in it never run
  // because page script is off, and it is adopted node by node.
  function fragment(html) {
    const template = document.createElement('template');
    template.innerHTML = html;
    return template.content;
  }

  const page = {
    cvt_select_message(id) {
      const target = block(id);
      if (!target) return false;
      for (const element of document.querySelectorAll('[data-message].selected')) toggle(element, 'selected', false);
      toggle(target, 'selected', true);
      target.scrollIntoView({ block: 'nearest' });
      post({ cvt_select_message: id });
      return true;
    },
    cvt_show_quote(id) {
      const target = block(id);
      if (!target) return false;
      for (const quote of target.querySelectorAll('.cvt-quote')) quote.classList.toggle('shown');
      return true;
    },
    cvt_toggle_header(id, can_collapse) {
      const target = block(id);
      if (!target) return false;
      if (can_collapse) target.classList.toggle('collapsed');
      for (const header of target.querySelectorAll('.cvt-header')) header.classList.toggle('detailed');
      return true;
    },
    cvt_hide_thread_expander() {
      const expander = document.getElementById('cvt_thread_expander');
      if (expander) expander.hidden = true;
      return true;
    },
    // Scrolls one screen on; false once the end of the page is on screen (the list then moves on).
    cvt_spacebar() {
      const scroller = document.scrollingElement || document.documentElement;
      if (scroller.scrollTop + window.innerHeight >= scroller.scrollHeight - 2) return false;
      window.scrollBy(0, Math.max(40, window.innerHeight - 40));
      return true;
    },
    cvt_inject_expand_thread(argument) {
      const value = decode(argument);
      const place = document.getElementById('cvt_hidden_messages');
      if (!place || typeof value.html !== 'string') return false;
      place.appendChild(fragment(value.html));
      return true;
    },
    cvt_updated_thread(argument) {
      const value = decode(argument);
      for (const id of Object.keys(value)) {
        const target = block(id);
        if (!target) continue;
        toggle(target, 'starred', value[id].starred === 1);
        toggle(target, 'unread', value[id].unread === 1);
        for (const star of target.querySelectorAll('.cvt-star')) toggle(star, 'on', value[id].starred === 1);
      }
      return true;
    },
    cvt_updated_label_thread(argument) {
      const value = decode(argument);
      const place = document.getElementById('cvt_labels');
      if (!place || typeof value.labels !== 'string') return false;
      place.replaceChildren(fragment(value.labels));
      return true;
    },
    cvt_set_icon(argument) {
      const value = decode(argument);
      const target = block(value.message_zguid);
      if (!target || typeof value.icon_path !== 'string') return false;
      for (const avatar of target.querySelectorAll('img.cvt-avatar')) avatar.src = value.icon_path;
      return true;
    },
    cvt_set_attachment(argument) {
      const value = decode(argument);
      log('attachment ' + (value && value.attachment_zguid));
      return true;
    },
    cvt_message_content(id) {
      const target = block(id);
      return target ? target.outerHTML : '';
    },
  };
  for (const name of Object.keys(page)) {
    const call = page[name];
    window[name] = function () {
      try { return call.apply(null, arguments); } catch (e) { err(name + ': ' + e); return null; }
    };
  }

  document.addEventListener('click', (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-cvt]') : null;
    if (!control) return;
    event.preventDefault();
    const key = control.getAttribute('data-cvt');
    const message = {};
    message[key] = control.getAttribute('data-cvt-id') || '';
    post(message);
  }, true);

  for (const element of document.querySelectorAll('[data-message]'))
    post({ cvt_load_icon: element.getAttribute('data-message') });
  post({ mac_doc_ready: document.body ? 'ready' : 'no body' });
})();
