// The composer's editor page. It runs in the application's own script world, the only place that reaches the
// bridge ("cmsg", "clog"); the page's markup never runs script. The application calls cvt_initialize,
// cvt_command, cvt_focus, cvt_html, cvt_type_keys, cvt_caret_to_point, cvt_keys_reached, cvt_paste_markup and
// cvt_paste_done; arguments of the first ones come as Base64 of UTF-8 JSON.
"use strict";

var cvt_saved_range = null;   // the selection remembered by backup_range
// The largest paste (in characters) sent to the application in a page message (read up to 4 MiB). A larger
// one with markup waits in cvt_pastes, by its number, until the application reads and cleans its markup.
var cvt_paste_message_max = 1000000;
var cvt_pastes = {};
var cvt_paste_number = 0;
var cvt_last_range = null;    // the selection the editor last had, for cvt_focus()
var cvt_last_height = -1;

function cvt_editor() { return document.getElementById("vantor_editor"); }

function cvt_post(channel, body) {
    try {
        window.webkit.messageHandlers[channel].postMessage(body);
    } catch (e) {
        // Without the bridge there is nobody to tell.
    }
}

function cvt_log(text) { cvt_post("clog", {log: String(text)}); }
function cvt_err(text) { cvt_post("clog", {err: String(text)}); }

function cvt_decode(text) {
    var binary = atob(String(text));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return JSON.parse(new TextDecoder("utf-8", {fatal: true}).decode(bytes));
}

function cvt_range_inside_editor(range) {
    var editor = cvt_editor();
    return range && editor && editor.contains(range.commonAncestorContainer);
}

function cvt_current_range() {
    var selection = window.getSelection();
    if (!selection || selection.rangeCount === 0) return null;
    var range = selection.getRangeAt(0);
    return cvt_range_inside_editor(range) ? range.cloneRange() : null;
}

function cvt_select(range) {
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
}

// The signature, a reply's header and its quote: the user writes above the first of them.
var cvt_written_below = ".gmail_signature, .vantor_reply_on_div, blockquote, .vantor_container_class";

function cvt_first_below() {
    for (var node = cvt_editor().firstChild; node; node = node.nextSibling) {
        if (node.nodeType === Node.ELEMENT_NODE && (node.matches(cvt_written_below) || node.querySelector(cvt_written_below)))
            return node;
    }
    return null;
}

// The editor's first nodes, up to the signature: the user's own writing.
function cvt_writing_nodes() {
    var nodes = [];
    var below = cvt_first_below();
    for (var node = cvt_editor().firstChild; node && node !== below; node = node.nextSibling) nodes.push(node);
    return nodes;
}

function cvt_nothing_written() {
    return cvt_writing_nodes().every(function (node) {
        if (node.nodeName === "IMG" || (node.nodeType === Node.ELEMENT_NODE && node.querySelector("img"))) return false;
        return (node.textContent || "").replace(/[\s\u00A0\u200B]/g, "") === "";
    });
}

// The remembered font is the user's writing's own style, so the message carries it as it is seen: an empty
// body becomes a block in that font. A body already written keeps the look it was written with.
function cvt_font_for_writing(font, size) {
    if ((!font && !size) || !cvt_nothing_written()) return;
    var editor = cvt_editor();
    var nodes = cvt_writing_nodes();
    var block = nodes.length === 1 && nodes[0].nodeType === Node.ELEMENT_NODE &&
                nodes[0].classList.contains("vantor_writing_class") ? nodes[0] : null;
    if (!block) {
        block = document.createElement("div");
        block.className = "vantor_writing_class";
        editor.insertBefore(block, nodes.length > 0 ? nodes[0] : editor.firstChild);
        for (var i = 0; i < nodes.length; i++) block.appendChild(nodes[i]);
        if (!block.firstChild) block.appendChild(document.createElement("br"));
    }
    if (font) block.style.fontFamily = font;
    if (size) block.style.fontSize = size + "px";
}

function cvt_caret_at_start() {
    var editor = cvt_editor();
    var first = editor.firstChild;
    var range = document.createRange();
    if (first && first.nodeType === Node.ELEMENT_NODE && first.classList.contains("vantor_writing_class")) range.setStart(first, 0);
    else range.setStart(editor, 0);
    range.collapse(true);
    return range;
}

// After the user's own writing, before the signature and any quote: where a page loaded again goes on. The
// last thing shown is looked for from the end: blank text and closing line breaks show nothing to follow.
function cvt_caret_after_writing() {
    var shows = function (node) {
        return node && node.nodeName !== "BR" && (node.nodeType !== Node.TEXT_NODE || /[^ \t\n\r]/.test(node.data));
    };
    var nodes = cvt_writing_nodes();
    var last = null;
    for (var i = nodes.length - 1; i >= 0 && !last; i--) if (shows(nodes[i])) last = nodes[i];
    if (!last) return cvt_caret_at_start();
    for (;;) {
        var child = last.lastChild;
        while (child && !shows(child)) child = child.previousSibling;
        if (!child) break;
        last = child;
    }
    var range = document.createRange();
    if (last.nodeType === Node.TEXT_NODE) range.setStart(last, last.length);
    else if (last.firstChild || !/^(IMG|HR|INPUT)$/.test(last.nodeName)) range.setStart(last, 0);
    else range.setStartAfter(last);
    range.collapse(true);
    return range;
}

// A click on the empty page below an unwritten message would put the caret after its signature: it goes to
// the start of the body instead.
function cvt_clicked(event) {
    var editor = cvt_editor();
    var range = cvt_current_range();
    var below = cvt_first_below();
    if (event.target !== editor || !range || !range.collapsed || !below || !cvt_nothing_written()) return;
    var limit = document.createRange();
    limit.setStartBefore(below);
    if (range.compareBoundaryPoints(Range.START_TO_START, limit) < 0) return;
    cvt_select(cvt_caret_at_start());
}

function cvt_focus() {
    var editor = cvt_editor();
    if (!editor) throw new Error("no editor");
    editor.focus();
    var range = cvt_last_range && cvt_range_inside_editor(cvt_last_range) ? cvt_last_range : null;
    if (range) cvt_select(range);
    else if (!cvt_current_range()) cvt_select(cvt_caret_at_start());
    return true;
}

// Key presses the page has seen, and the reads waiting for a number of them.
var cvt_keys_seen = 0;
var cvt_key_waits = [];

function cvt_key_seen() {
    cvt_keys_seen++;
    // A key's editing follows its keydown: waiters hear once that is done.
    if (cvt_key_waits.length > 0) setTimeout(cvt_settle_key_waits, 0);
}

function cvt_settle_key_waits() {
    cvt_key_waits = cvt_key_waits.filter(function (wait) {
        if (cvt_keys_seen < wait.count) return true;
        wait.done(true);
        return false;
    });
}

// Resolves to true once the page has seen `count` key presses and their editing, or to false after `ms`.
function cvt_keys_reached(count, ms) {
    return new Promise(function (resolve) {
        if (cvt_keys_seen >= count) return resolve(true);
        cvt_key_waits.push({count: count, done: resolve});
        setTimeout(function () { resolve(false); }, ms);
    });
}

function cvt_html() {
    var editor = cvt_editor();
    return editor ? editor.innerHTML : "";
}

function cvt_initialize(argument) {
    var options = cvt_decode(argument);
    var editor = cvt_editor();
    cvt_font_for_writing(typeof options.font === "string" ? options.font : "",
                         typeof options.size === "number" && options.size > 0 ? options.size : 0);
    if (options.focus === 1 || options.focus === 2) {
        editor.focus();
        cvt_select(options.focus === 2 ? cvt_caret_after_writing() : cvt_caret_at_start());
        cvt_last_range = cvt_current_range();
    }
    cvt_selection_changed();
    return true;
}

// Puts the caret where the point (in the page's pixels) lies in the editor, for what is dropped there.
function cvt_caret_to_point(argument) {
    var point = cvt_decode(argument);
    var range = document.caretRangeFromPoint(Number(point.x), Number(point.y));
    if (!range || !cvt_range_inside_editor(range)) return false;
    cvt_editor().focus();
    cvt_select(range);
    cvt_last_range = range.cloneRange();
    return true;
}

// Keys the application held while the page loaded, typed now at the caret in order: text, "\n" (Return) or
// "\b" (Backspace), each as its key would have typed it.
function cvt_type_keys(argument) {
    var keys = cvt_decode(argument).keys;
    // The keys go where the caret is now: the remembered selection can predate text typed since (its change
    // event comes later).
    if (document.activeElement !== cvt_editor() || !cvt_current_range()) cvt_focus();
    for (var i = 0; i < keys.length; i++) {
        var key = String(keys[i]);
        if (key === "\n") document.execCommand("insertParagraph", false, null);
        else if (key === "\b") document.execCommand("delete", false, null);
        else document.execCommand("insertText", false, key);
    }
    return true;
}

// A pasted text as the application makes it markup: each line escaped, the lines parted by <br>. It goes in as
// one edit: typed in as text, each line would be an edit of its own, laying the whole text out again each time.
function cvt_text_as_html(text) {
    return text.split("\n").map(function (line) {
        if (line.endsWith("\r")) line = line.slice(0, -1);
        return cvt_spaced_line_html(line);
    }).join("<br>");
}

// A line's runs of spaces kept as the application keeps them: a tab as the spaces to the next stop of 8, a run
// as no-break and plain spaces in turn (a lone one inside the line plain), no-break at either end of the line.
function cvt_spaced_line_html(line) {
    var out = "";
    var column = 0;
    var parts = line.split(/([ \t]+)/);
    for (var p = 0; p < parts.length; p++) {
        var part = parts[p];
        if (p % 2 === 0) {
            out += part.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
            column += Array.from(part).length;
            continue;
        }
        var run = 0;
        for (var i = 0; i < part.length; i++) {
            var width = part[i] === "\t" ? 8 - (column % 8) : 1;
            run += width;
            column += width;
        }
        var start = p === 1 && parts[0] === "";
        var end = p === parts.length - 2 && parts[parts.length - 1] === "";
        for (var k = 0; k < run; k++) {
            var plain = run === 1 && !start && !end ? true : k % 2 === 1 && !(end && k + 1 === run);
            out += plain ? " " : "&nbsp;";
        }
    }
    return out;
}

// The markup of a waiting paste, for the application to clean.
function cvt_paste_markup(number) {
    var paste = cvt_pastes[number];
    return paste ? paste.html : "";
}

// A waiting paste is done with: its markup went in cleaned, or (as_text) its plain text goes in at the caret,
// its markup being more than can be cleaned.
function cvt_paste_done(number, as_text) {
    var paste = cvt_pastes[number];
    delete cvt_pastes[number];
    if (!paste || !as_text) return true;
    var text = paste.text;
    if (!text) {
        var inert = document.createElement("template");  // parsed, never rendered or loaded
        inert.innerHTML = paste.html;
        text = inert.content.textContent || "";
    }
    cvt_focus();
    if (text) document.execCommand("insertHTML", false, cvt_text_as_html(text));
    return true;
}

// The selection's font size in pixels, family and colour, and the states of the formatting commands.
function cvt_selection_state() {
    var state = {};
    var names = ["bold", "underline", "italic", "strikethrough", "justifyLeft", "justifyCenter", "justifyRight",
                 "insertOrderedList", "insertUnorderedList"];
    for (var i = 0; i < names.length; i++) {
        try { state[names[i]] = document.queryCommandState(names[i]) ? 1 : 0; } catch (e) {}
    }
    var range = cvt_current_range();
    var node = range ? range.startContainer : null;
    if (node && node.nodeType !== Node.ELEMENT_NODE) node = node.parentElement;
    if (node) {
        var style = window.getComputedStyle(node);
        state.fontSizePx = Math.round(parseFloat(style.fontSize));
        state.fontName = style.fontFamily.split(",")[0].replace(/["']/g, "").trim();
        state.foreColor = style.color;
        var link = node.closest("a");
        if (link && link.getAttribute("href")) state.anchorHref = link.getAttribute("href");
    }
    return state;
}

function cvt_selection_changed() {
    var range = cvt_current_range();
    if (range) cvt_last_range = range;
    cvt_post("cmsg", {composer_selection_changed: cvt_selection_state()});
}

function cvt_changed() {
    var editor = cvt_editor();
    cvt_last_height = editor ? editor.scrollHeight : 0;
    cvt_post("cmsg", {composer_height_changed: cvt_last_height});
}

// Wraps the selection in a span with one CSS property; a collapsed selection gets an empty span to type into.
function cvt_style_selection(property, value) {
    var range = cvt_current_range() || cvt_last_range;
    if (!range) return {error: "no selection"};
    var span = document.createElement("span");
    span.style.setProperty(property, value);
    if (range.collapsed) {
        span.appendChild(document.createTextNode("\u200B"));
        range.insertNode(span);
        var inside = document.createRange();
        inside.setStart(span.firstChild, 1);
        inside.collapse(true);
        cvt_select(inside);
    } else {
        span.appendChild(range.extractContents());
        range.insertNode(span);
        var around = document.createRange();
        around.selectNodeContents(span);
        cvt_select(around);
    }
    return null;
}

function cvt_replace_signature(html) {
    var editor = cvt_editor();
    var block = editor.querySelector(".gmail_signature");
    if (!block) {
        block = document.createElement("div");
        block.className = "gmail_signature";
        editor.appendChild(block);
    }
    block.innerHTML = html;
    var inner = block.querySelector(".gmail_signature");
    // The application sends the whole block: keep one level of it.
    if (inner && inner.parentNode === block && block.childNodes.length === 1) block.innerHTML = inner.innerHTML;
}

var cvt_exec_commands = {
    bold: 1, italic: 1, underline: 1, strikethrough: 1, justifyLeft: 1, justifyCenter: 1, justifyRight: 1,
    indent: 1, outdent: 1, increaseFontSize: 1, decreaseFontSize: 1, insertOrderedList: 1, insertUnorderedList: 1
};

function cvt_command(argument) {
    var args = cvt_decode(argument);
    var command = args.command;
    var failure = null;
    if (command === "backup_range") {
        cvt_saved_range = cvt_current_range() || cvt_last_range;
    } else if (command === "restore_range") {
        if (cvt_saved_range) cvt_select(cvt_saved_range);
    } else if (command === "change_signature") {
        cvt_replace_signature(String(args.html || ""));
    } else if (command === "insert_html") {
        if (!document.execCommand("insertHTML", false, String(args.html || ""))) failure = "insert_html refused";
    } else if (command === "insert_link") {
        if (cvt_saved_range) cvt_select(cvt_saved_range);
        var link = String(args.link || "");
        if (!link) failure = "no link";
        else if (!document.execCommand("createLink", false, link)) failure = "insert_link refused";
    } else if (command === "style_with_css") {
        document.execCommand("styleWithCSS", false, true);
        if (typeof args.font === "string") {
            if (!document.execCommand("fontName", false, args.font)) failure = "font refused";
        } else if (typeof args.size === "number") {
            failure = cvt_style_selection("font-size", args.size + "px");
        } else if (typeof args.color === "string") {
            if (!document.execCommand("foreColor", false, args.color)) failure = "color refused";
        } else {
            failure = "style_with_css without font, size or color";
        }
        if (failure && typeof failure === "object") failure = failure.error;
    } else if (cvt_exec_commands[command] === 1) {
        if (!document.execCommand(command, false, null)) failure = command + " refused";
    } else {
        failure = "unknown command " + String(command);
    }
    cvt_selection_changed();
    cvt_changed();
    return failure ? {error: failure} : {done: command};
}

(function cvt_start() {
    var editor = cvt_editor();
    if (!editor) return cvt_err("composer page without editor");
    window.addEventListener("keydown", cvt_key_seen, true);
    editor.addEventListener("input", cvt_changed);
    editor.addEventListener("mouseup", cvt_clicked);
    document.addEventListener("selectionchange", cvt_selection_changed);
    // What is pasted goes to the application, which cleans it as mail and inserts it; the page's own paste
    // would keep frames, file links and remote images.
    document.addEventListener("paste", function (event) {
        event.preventDefault();
        var data = event.clipboardData;
        if (!data) return;
        var html = String(data.getData("text/html") || "");
        var text = String(data.getData("text/plain") || "");
        if (html.length + text.length > cvt_paste_message_max) {
            // Text alone carries no markup: it goes in here as the application would put it, and the editor's
            // read-back tells the user when the whole is over the message limit.
            if (!html) {
                if (text) document.execCommand("insertHTML", false, cvt_text_as_html(text));
                return;
            }
            cvt_paste_number++;
            cvt_pastes[cvt_paste_number] = {html: html, text: text};
            cvt_post("cmsg", {composer_paste: {waiting: cvt_paste_number}});
            return;
        }
        cvt_post("cmsg", {composer_paste: {html: html, text: text}});
    }, true);
    // Drops are the application's too: nothing dropped goes into the page by the page's own handling.
    document.addEventListener("drop", function (event) { event.preventDefault(); }, true);
    cvt_last_height = editor.scrollHeight;
    if (typeof ResizeObserver === "function") {
        new ResizeObserver(function () {
            if (editor.scrollHeight !== cvt_last_height) cvt_changed();
        }).observe(editor);
    }
    cvt_post("cmsg", {composer_doc_ready: 1});
})();
