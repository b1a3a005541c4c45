// The reader page's half of the bridge. It runs in the client's own script world, in the main frame only, so
// nothing in the page can call it or post through it. The page markup it relies on:
//   article.vr-message[data-guid="<id>"] (or [data-message])  a message block, ids in page form; "selected"
//       marks the selected one, data-visible="false" a collapsed one that data-can-toggle="1" lets fold again;
//       inside it .vr-message-header, .vr-star, .vr-reply, .vr-reply-all, .vr-forward, .vr-details,
//       details.vr-quote and img.cvt-avatar
//   .vr-expander with .vr-expand-button, .vr-labels with span.vr-label[data-folder]   the thread's expander
//       (hidden messages arrive after it) and label chips
//   [data-cvt="<key>"][data-cvt-id="<value>"]  any other control: a click posts {<key>: <value>} on "msg"
//   .vr-attachment[data-guid="<id>"] with a.vr-attachment-link  an attachment block; its link's click is the
//       client's (the view refuses it as a navigation and opens the attachment)
//   .vr-mail  a message's HTML, in the element's shadow root (a declarative one, or a template[shadowrootmode]
//       this script attaches in markup the parser did not, as in markup added later)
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
  function block_id(element) {
    return element.getAttribute('data-guid') || element.getAttribute('data-message');
  }
  function page_id(zguid) { return (zguid || '').replace(/-/g, '_'); }
  // Message blocks only: attachment blocks carry a data-guid too.
  const block_selector = '[data-guid]:not(.vr-attachment), [data-message]';
  function blocks() { return document.querySelectorAll(block_selector); }
  function block(id) {
    for (const element of blocks()) if (block_id(element) === id) return element;
    return null;
  }
  function select(target) {
    for (const element of blocks()) {
      toggle(element, 'selected', element === target);
      element.setAttribute('data-selected', element === target ? 'true' : 'false');
    }
  }
  function toggle(element, name, on) { if (element) element.classList.toggle(name, on); }
  // A message block is open unless it says it is collapsed.
  function is_open(element) { return element.getAttribute('data-visible') !== 'false'; }
  function open(element, on) { element.setAttribute('data-visible', on ? 'true' : 'false'); }
  // The elements of a message that match, also inside shadow roots its content sits in.
  function within(root, selector) {
    const found = Array.from(root.querySelectorAll(selector));
    for (const host of root.querySelectorAll('*')) if (host.shadowRoot) found.push(...within(host.shadowRoot, selector));
    return found;
  }
  function hide_expanders() {
    for (const expander of document.querySelectorAll('#cvt_thread_expander, .vr-expander')) expander.hidden = true;
  }
  // Markup arriving from the client (hidden messages, label chips) is parsed inert: scripts in it never run
  // because page script is off, and it is adopted node by node.
  function fragment(html) {
    const template = document.createElement('template');
    template.innerHTML = html;
    attach_mail(template.content);
    return template.content;
  }
  // Each message's HTML goes into the shadow root of its box, where its style sheets reach nothing else.
  function attach_mail(scope) {
    for (const template of scope.querySelectorAll('.vr-mail > template[shadowrootmode]')) {
      const host = template.parentNode;
      if (!host.shadowRoot) host.attachShadow({ mode: 'open' }).appendChild(template.content);
      template.remove();
    }
  }
  // The scope and the shadow roots of the messages' HTML inside it.
  function scopes(scope) {
    const out = [scope];
    for (const host of scope.querySelectorAll('.vr-mail')) if (host.shadowRoot) out.push(host.shadowRoot);
    return out;
  }
  function all(scope, selector) {
    return scopes(scope).flatMap((root) => Array.from(root.querySelectorAll(selector)));
  }
  // The element a click or a right click really hit: inside a message's HTML the event names its box.
  function hit(event) {
    const first = event.composedPath()[0];
    return first instanceof Element ? first : null;
  }

  const page = {
    cvt_select_message(id) {
      const target = block(id);
      if (!target) return false;
      select(target);
      target.scrollIntoView({ block: 'nearest' });
      post({ cvt_select_message: id });
      return true;
    },
    // Opens the message's folded quotes (and the message, so they show), or closes them when all are open.
    cvt_show_quote(id) {
      const target = block(id);
      if (!target) return false;
      const quotes = within(target, 'details.vr-quote');
      if (!quotes.length) return false;
      const show = quotes.some((quote) => !quote.open);
      for (const quote of quotes) quote.open = show;
      if (show) open(target, true);
      return true;
    },
    // Opens or collapses the message; the newest one never collapses: its header details fold instead.
    cvt_toggle_header(id, can_collapse) {
      const target = block(id);
      if (!target) return false;
      if (can_collapse) open(target, !is_open(target));
      else target.toggleAttribute('data-brief');
      return true;
    },
    cvt_hide_thread_expander() {
      hide_expanders();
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
      const place = document.getElementById('cvt_hidden_messages') || document.querySelector('.vr-expander');
      if (!place || typeof value.html !== 'string') return false;
      if (place.id === 'cvt_hidden_messages') place.appendChild(fragment(value.html));
      else place.parentNode.insertBefore(fragment(value.html), place);
      return true;
    },
    cvt_updated_thread(argument) {
      const value = decode(argument);
      for (const id of Object.keys(value)) {
        const target = block(id);
        if (!target) continue;
        toggle(target, 'starred', value[id].starred === 1);
        toggle(target, 'unread', value[id].unread === 1);
        for (const star of target.querySelectorAll('.cvt-star, .vr-star')) {
          toggle(star, 'on', value[id].starred === 1);
          star.style.opacity = value[id].starred === 1 ? '1' : '0.2';
        }
      }
      return true;
    },
    cvt_updated_label_thread(argument) {
      const value = decode(argument);
      const place = document.getElementById('cvt_labels') || document.querySelector('.vr-labels');
      if (!place || typeof value.labels !== 'string') return false;
      place.replaceChildren(fragment(value.labels));
      return true;
    },
    cvt_set_icon(argument) {
      const value = decode(argument);
      const target = block(value.message_zguid);
      if (!target || typeof value.icon_path !== 'string') return false;
      for (const avatar of target.querySelectorAll('img.cvt-avatar')) {
        avatar.src = value.icon_path;
        avatar.hidden = false;
      }
      return true;
    },
    // A downloaded image: its placeholders (inline images and image blocks) show the file beside the page.
    cvt_set_attachment(argument) {
      const value = decode(argument);
      if (typeof value.attach_guid !== 'string' || typeof value.src !== 'string') return false;
      let found = false;
      for (const image of all(document, 'img')) {
        if (image.id !== 'ATTACH_' + value.attach_guid) continue;
        image.src = value.src;
        found = true;
      }
      return found;
    },
    // Where an attachment's download stands: "downloading", "done" or "failed".
    cvt_attachment_state(argument) {
      const value = decode(argument);
      if (typeof value.attach_guid !== 'string' || typeof value.state !== 'string') return false;
      for (const element of document.querySelectorAll('.vr-attachment')) {
        if (element.getAttribute('data-guid') === value.attach_guid) element.setAttribute('data-state', value.state);
      }
      return true;
    },
    // The block's markup with each message's HTML written back as its declarative shadow root.
    cvt_message_content(id) {
      const target = block(id);
      if (!target) return '';
      const copy = target.cloneNode(true);
      const hosts = target.querySelectorAll('.vr-mail');
      copy.querySelectorAll('.vr-mail').forEach((host, i) => {
        const root = hosts[i] && hosts[i].shadowRoot;
        if (!root) return;
        const template = document.createElement('template');
        template.setAttribute('shadowrootmode', 'open');
        template.innerHTML = root.innerHTML;
        host.prepend(template);
      });
      return copy.outerHTML;
    },
  };
  for (const name of Object.keys(page)) {
    const call = page[name];
    window[name] = function () {
      try { return call.apply(null, arguments); } catch (e) { err(name + ': ' + e); return null; }
    };
  }

  // What a click on the page's controls posts, by the control's class; the message's id goes with it.
  const message_controls = [
    ['vr-star', 'cvt_star'], ['vr-reply-all', 'cvt_reply_all'], ['vr-reply', 'cvt_reply'], ['vr-forward', 'cvt_forward'],
  ];
  document.addEventListener('click', (event) => {
    const element = event.target instanceof Element ? event.target : null;
    if (!element) return;
    const control = element.closest('[data-cvt]');
    if (control) {
      event.preventDefault();
      const message = {};
      message[control.getAttribute('data-cvt')] = control.getAttribute('data-cvt-id') || '';
      return post(message);
    }
    const label = element.closest('.vr-label[data-folder]');
    if (label) return post({ cvt_label_select: label.getAttribute('data-folder') });
    // The thread expands once: the expander goes with the click.
    if (element.closest('.vr-expand-button')) {
      hide_expanders();
      return post({ cvt_expand_thread: '1' });
    }
    const article = element.closest(block_selector);
    if (!article) return;
    const id = block_id(article);
    for (const [name, key] of message_controls) {
      if (!element.closest('.' + name)) continue;
      const message = {};
      message[key] = id;
      return post(message);
    }
    const inner = hit(event);
    if (inner && inner.closest('a')) return;
    select(article);
    post({ cvt_select_message: id });
    // A collapsed message opens; a click on the header of one that may fold again (not on its details or
    // buttons, nor the end of a text selection) folds it.
    if (!is_open(article)) return open(article, true);
    const header = element.closest('.vr-message-header');
    if (header && article.getAttribute('data-can-toggle') === '1' && !element.closest('.vr-details, .vr-actions') &&
        window.getSelection().isCollapsed)
      open(article, false);
  }, true);

  // A right click on an address or a message asks the client for its menu, shown where the click was.
  document.addEventListener('contextmenu', (event) => {
    const element = event.target instanceof Element ? event.target : null;
    if (!element) return;
    const where = { x: event.clientX, y: event.clientY };
    const address = element.closest('.vr-address[data-address]');
    if (address) {
      event.preventDefault();
      return post(Object.assign({ cvt_address_menu: page_id(address.getAttribute('data-address')) }, where));
    }
    const article = element.closest('[data-guid], [data-message]');
    const inner = hit(event);
    if (!article || (inner && inner.closest('a'))) return;
    event.preventDefault();
    post(Object.assign({ cvt_menu: block_id(article) }, where));
  }, true);

  attach_mail(document);
  for (const element of blocks()) post({ cvt_load_icon: block_id(element) });
  // The message the page opens selected is the one the reader's commands start from.
  for (const element of blocks()) {
    if (element.getAttribute('data-selected') !== 'true') continue;
    select(element);
    post({ cvt_select_message: block_id(element) });
  }
  // The page names itself: a report of the page before, arriving late, must not end the next page's load.
  post({ mac_doc_ready: document.body ? 'ready' : 'no body', page: location.href });
})();
