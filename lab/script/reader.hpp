#pragma once

// The script reader itself, for script.cpp alone: main's statements read from the tokens (or
// from a plain call line), each checked against the queue's grammar as C++ would read it,
// with the variables in scope and main's bytes in the order it writes them.

#include "plain_line.hpp"

namespace lab::reading {

class Reader {
public:
    // Reads `text` for `into`, which holds what the script's earlier text taught (a typed
    // session reads a chunk at a time); `whole` where the text must build the queue.
    Reader(Script& into, const Grammar& rules, std::string_view text, int firstLine,
           bool wholeScript, bool more, PlainLines plain)
        : script(into),
          grammar(rules),
          tokens(text, firstLine),
          whole(wholeScript),
          moreMayFollow(more),
          plainLines(plain) {
        // What earlier text kept outside any block is in scope still: a session reads main a
        // chunk at a time.
        for (const std::size_t index : script.inScope) {
            variableIndex[script.variables[index].name].push_back(index);
            scopes.back().push_back(script.variables[index].name);
        }
    }

    // Reads the next statement that does something into `into`: the constructor, or one with
    // actions. False at the end of the text, once what it leaves open is checked.
    bool next(Statement& into) {
        // Emptied, not made anew, so that a long script reuses the same room statement after
        // statement.
        into.calls.clear();
        into.actions.clear();
        into.constructs = false;
        out = &into;
        while (true) {
            tokens.release();
            if (plainCallLine()) {
                return true;
            }
            if (tokens.peek().kind == Token::Kind::End) {
                finish();
                return false;
            }
            if (script.mainClosed) {
                Tokens::failAt(tokens.peek(), "the end of the script after main's closing brace");
            }
            if (tokens.is("int") && tokens.is("main", 1)) {
                openMain();
                continue;
            }
            if (script.inMain && tokens.is("}")) {
                tokens.take();
                script.inMain = false;
                script.mainClosed = true;
                continue;
            }
            statement(false);
            if (into.constructs || !into.actions.empty()) {
                return true;
            }
        }
    }

private:
    // Reads the next line, past blank ones, where it is plainly a call that is right, such as
    // `queue.enqueue(7);`, without cutting it into tokens: nearly every line of a long script
    // is one. It makes the statement the tokens would; false for any other line, which is
    // left to them.
    bool plainCallLine() {
        if (plainLines == PlainLines::AsTokens || !constructed() || script.mainClosed) {
            return false;
        }
        std::string_view text;
        PlainLine plain;
        while (tokens.peekLines(text)) {
            const PlainLine::Kind kind = PlainLineReader(text).read(script.queueName, plain);
            if (kind == PlainLine::Kind::Blank) {
                tokens.takeLine(plain.length);
                continue;
            }
            if (kind == PlainLine::Kind::Other) {
                return false;
            }
            for (std::size_t member = 0; member < grammar.calls.size(); ++member) {
                const CallForm& form = grammar.calls[member];
                const bool takesValue = form.shape == CallForm::Shape::Value;
                if (sameWord(form.name, plain.name) && takesValue == !plain.digits.empty()) {
                    Call call;
                    call.member = member;
                    call.form = &form;
                    for (const char digit : plain.digits) {
                        call.value = call.value * 10 + (digit - '0');
                    }
                    call.value = plain.negative ? -call.value : call.value;
                    call.line = tokens.lineAfter();
                    call.column = static_cast<int>(plain.nameAt) + 1;
                    tokens.takeLine(plain.length);
                    out->calls.push_back(call);
                    makeCall(out->calls.size() - 1, Action::Print::No, Action::noVariable);
                    if (!tokens.comments().empty()) {
                        settleComments(call.line, true);
                    }
                    constructedJustNow = false;
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    // Checks what the text leaves open: main's body, the constructor, a `main prints` with
    // no call before it.
    void finish() {
        settleComments(INT_MAX, false);
        script.inScope.clear();
        for (const std::string& name : scopes.front()) {
            script.inScope.push_back(variableIndex[name].back());
        }
        if (script.inMain) {
            Tokens::failAt(tokens.peek(), "the '}' that closes main");
        }
        if (whole && !constructed()) {
            Tokens::failAt(tokens.peek(), grammar.constructorUsage());
        }
    }

    // Takes the comments on lines up to `lastLine`, where a statement ends: the first block
    // of comment lines before the constructor is the title, and a `main prints` comment on
    // `lastLine` reports main's bytes after that statement's call, if it made one.
    void settleComments(int lastLine, bool madeACall) {
        std::deque<Comment>& comments = tokens.comments();
        while (!comments.empty() && comments.front().line <= lastLine) {
            const Comment comment = std::move(comments.front());
            comments.pop_front();
            if (isReport(comment.text) && !script.inMain && !script.mainClosed) {
                if (comment.line != lastLine || !madeACall) {
                    throw ScriptError(comment.line, comment.column, "a call before 'main prints'",
                                      comment.alone        ? "a line with no call"
                                      : constructedJustNow ? "the constructor"
                                                           : "a statement with no call");
                }
                report(comment);
            } else if ((!constructed() || comment.line < script.constructorLine) && !titleDone) {
                takeForTitle(comment);
            }
        }
    }

    void takeForTitle(const Comment& comment) {
        const bool follows = titleLine != 0 && comment.line == titleLine + 1;
        if (!comment.alone || (titleLine != 0 && !follows)) {
            titleDone = titleLine != 0;
            return;
        }
        script.title += (script.title.empty() ? "" : " ") + comment.text;
        titleLine = comment.line;
    }

    [[nodiscard]] bool constructed() const { return script.constructorLine != 0; }

    // Whether a comment is `main prints "..."`: those words, then a string literal.
    static bool isReport(std::string_view words) {
        if (words.substr(0, reportWords.size()) != reportWords) {
            return false;
        }
        words.remove_prefix(reportWords.size());
        const std::size_t quote = words.find_first_not_of(" \t");
        return quote != std::string_view::npos && quote > 0 && words[quote] == '"';
    }

    void openMain() {
        const Token first = tokens.peek();
        if (script.inMain || script.mainClosed || constructed()) {
            Tokens::failAt(first, "one main, before any statement");
        }
        tokens.take();
        tokens.take();
        expect("(", "'(' after main");
        tokens.accept("void");
        expect(")", "')': the lab's main takes no arguments");
        expect("{", "'{' to open main's body");
        script.inMain = true;
    }

    // Where a statement could go on past the end of the text, as an if with an else or a
    // print with another <<, and more text may follow, waits for it.
    void waitIfTheTextEnds(const std::string& expected) {
        if (moreMayFollow && tokens.peek().kind == Token::Kind::End) {
            Tokens::failAt(tokens.peek(), expected);
        }
    }

    // Takes `token`, or throws naming what was expected; `expected` is a literal, so that no
    // message is made for a statement that is right.
    void expect(std::string_view token, const char* expected) {
        if (!tokens.accept(token)) {
            Tokens::failAt(tokens.peek(), expected);
        }
    }

    // The end of a statement: its ';', which may be left out at a line's end, then any
    // `main prints` comment on its line.
    void endStatement(bool semicolonNeeded, bool madeACall) {
        const int lastLine = tokens.previous().line;
        if (!tokens.accept(";")) {
            const Token next = tokens.peek();
            if (semicolonNeeded && next.line != lastLine) {
                // Named where it is missing: after the statement's last token.
                const Token last = tokens.previous();
                throw ScriptError(last.line, last.column + static_cast<int>(last.text.size()),
                                  "';', which C++ needs after this statement even at a line's end",
                                  "the end of the line");
            }
            if (semicolonNeeded || (next.line == lastLine && next.kind != Token::Kind::End)) {
                Tokens::failAt(next, "';' or the end of the line");
            }
        }
        settleComments(lastLine, madeACall);
        constructedJustNow = false;
    }

    // The bytes of a `main prints "..."` comment, as main's after the call before it.
    void report(const Comment& comment) {
        const std::string_view line = comment.lineText;
        std::size_t at = static_cast<std::size_t>(comment.column - 1) + 2;
        at = line.find(reportWords, at) + reportWords.size();
        at = line.find('"', at);
        // Read from a copy with the line's text before the literal blanked, so that a
        // mistake inside it is named at its own column.
        const std::string blanked = std::string(at, ' ') + std::string(line.substr(at));
        Tokens literal(blanked, comment.line);
        const Token string = literal.take();
        if (string.kind != Token::Kind::String) {
            throw ScriptError(comment.line, static_cast<int>(at) + 1,
                              "a string literal after 'main prints'",
                              foundAt(line, static_cast<int>(at) + 1));
        }
        const Token after = literal.peek();
        if (after.kind != Token::Kind::End) {
            throw ScriptError(comment.line, after.column, "the end of the line after the string",
                              foundAt(line, after.column));
        }
        const std::string bytes = literal.bytesOf(string);
        write(bytes.substr(0, bytes.find('\0')), false);
    }

    void write(std::string bytes, bool beforeNextCall) {
        if (!constructed()) {
            script.beforeConstructor += bytes;
            return;
        }
        Action action;
        action.kind = Action::Kind::Write;
        action.bytes = std::move(bytes);
        action.beforeNextCall = beforeNextCall;
        out->actions.push_back(std::move(action));
    }

    void statement(bool inBranch) {
        const Token first = tokens.peek();
        if (tokens.accept(";")) {
            return;  // an empty statement
        }
        if (first.kind == Token::Kind::Word) {
            if (first.text == "Queue") {
                constructor(inBranch);
                return;
            }
            if (first.text == "using") {
                usingNamespace();
                return;
            }
            if (first.text == "if") {
                branch();
                return;
            }
            if (first.text == "return") {
                returnStatement(inBranch);
                return;
            }
            if (first.text == "const" || first.text == "int" || first.text == "bool" ||
                first.text == "auto") {
                keep();
                return;
            }
            if (isStream("cout")) {
                print();
                return;
            }
            static constexpr std::array<std::string_view, 5> loops{"for", "while", "do", "switch",
                                                                   "goto"};
            for (const std::string_view loop : loops) {
                if (first.text == loop) {
                    Tokens::failAt(first, "a call, a kept value or a print",
                                   "The lab runs main's statements once each, in order: a " +
                                       std::string(first.text) + " is not read.");
                }
            }
        }
        if (first.kind == Token::Kind::Word && !script.usingStd &&
            (first.text == "cout" || first.text == "cerr" || first.text == "endl")) {
            Tokens::failAt(first, "a call, a kept value or a print",
                           std::string(first.text) + " is std::" + std::string(first.text) +
                               ": write std::" + std::string(first.text) +
                               ", or put using namespace std; before it.");
        }
        requireConstructed(tokens.peek());
        const std::size_t call = callExpression();
        makeCall(call, Action::Print::No, Action::noVariable);
        endStatement(false, true);
    }

    void requireConstructed(const Token& at) {
        if (!constructed()) {
            Tokens::failAt(at, grammar.constructorUsage() + " first");
        }
    }

    void makeCall(std::size_t call, Action::Print print, std::size_t variable) {
        Action& action = out->actions.emplace_back();
        action.kind = Action::Kind::Call;
        action.call = call;
        action.print = print;
        action.variable = variable;
    }

    // Queue queue(N), Queue queue{N} or Queue queue = Queue(N); the chain's without N.
    void constructor(bool inBranch) {
        const Token start = tokens.take();
        if (constructed()) {
            Tokens::failAt(start, "one of " + callList(grammar), "A script builds one queue.");
        }
        if (inBranch) {
            Tokens::failAt(start, "the constructor outside any if");
        }
        const Token name = tokens.peek();
        if (name.kind != Token::Kind::Word) {
            Tokens::failAt(name, "a name for the queue after 'Queue', such as queue");
        }
        if (isReservedName(name.text)) {
            Tokens::failAt(
                name, "a name for the queue after 'Queue', such as queue",
                std::string(name.text) + " is a word that C++ or main already gives a meaning.");
        }
        script.queueName = tokens.take().text;
        int capacity = 0;
        if (tokens.accept("=")) {
            expect("Queue", "Queue(...) after '='");
            if (!tokens.is("(")) {
                Tokens::failAt(tokens.peek(), "'(' after Queue");
            }
            capacity = constructorArgument(")", true);
        } else if (tokens.is("(")) {
            capacity = constructorArgument(")", false);
        } else if (tokens.is("{")) {
            capacity = constructorArgument("}", true);
        } else if (grammar.takesCapacity) {
            Tokens::failAt(tokens.peek(),
                           "'(' and the capacity N after 'Queue " + script.queueName + "'",
                           "N is the ring's capacity: the number of slots, such as Queue " +
                               script.queueName + "(5).");
        }
        script.capacity = capacity;
        script.constructorLine = start.line;
        out->constructs = true;
        constructedJustNow = true;
        endStatement(script.inMain, false);
    }

    // The capacity up to `close`, its opening taken; `mayBeEmpty` where empty parentheses
    // build a queue rather than declare a function.
    int constructorArgument(const char* close, bool mayBeEmpty) {
        tokens.take();
        const std::string closing = std::string("'") + close + "'";
        if (!grammar.takesCapacity) {
            if (tokens.is(close) && !mayBeEmpty) {
                Tokens::failAt(tokens.previous(), "Queue " + script.queueName,
                               "Queue " + script.queueName +
                                   "() declares a function, not a queue: write Queue " +
                                   script.queueName + " with no parentheses.");
            }
            if (!tokens.is(close)) {
                Tokens::failAt(tokens.peek(), closing,
                               "The chain takes no capacity: it grows one node at a time. Write "
                               "Queue " +
                                   script.queueName + ".");
            }
            tokens.take();
            return 0;
        }
        if (tokens.is(close)) {
            Tokens::failAt(tokens.peek(), "the capacity N",
                           "N is the ring's capacity: the number of slots, such as Queue " +
                               script.queueName + "(5).");
        }
        const int capacity = static_cast<int>(value("the capacity N"));
        if (!tokens.accept(close)) {
            Tokens::failAt(tokens.peek(), closing + " after the capacity",
                           "The lab reads a capacity written as one int literal.");
        }
        return capacity;
    }

    // A decimal integer literal from `least` to `most`, an int unless asked, negative ones
    // included.
    long long value(const char* what, long long least = INT_MIN, long long most = INT_MAX) {
        const Token start = tokens.peek();
        const bool negative = tokens.accept("-");
        const Token number = tokens.peek();
        if (number.kind != Token::Kind::Number) {
            Tokens::failAt(number, std::string(what) + " (a decimal int)");
        }
        const std::string_view digits = number.text;
        const auto refuse = [&](const std::string& expected) {
            const std::string written = (negative ? "-" : "") + std::string(digits);
            throw ScriptError(start.line, start.column, expected, "'" + printable(written) + "'");
        };
        if (digits.find('\'') != std::string_view::npos) {
            refuse("a value without digit separators");
        }
        if (!std::all_of(digits.begin(), digits.end(), [](char digit) {
                return std::isdigit(static_cast<unsigned char>(digit)) != 0;
            })) {
            refuse("a decimal int, without a suffix, a point or a base");
        }
        if (digits.size() > 1 && digits[0] == '0') {
            // In C++ a leading 0 makes an octal literal: 010 is 8.
            refuse("a decimal value without leading zeros");
        }
        // Counted past the largest magnitude only as far as telling that it is too large.
        const auto largest =
            static_cast<unsigned long long>(negative ? -(least + 1) : most) + (negative ? 1U : 0U);
        unsigned long long magnitude = 0;
        bool tooLarge = false;
        for (const char digit : digits) {
            const auto next = static_cast<unsigned long long>(digit - '0');
            tooLarge = tooLarge || magnitude > (largest - next) / 10;
            magnitude = tooLarge ? magnitude : magnitude * 10 + next;
        }
        if (tooLarge) {
            refuse("a value from " + std::to_string(least) + " to " + std::to_string(most));
        }
        tokens.take();
        return negative ? -static_cast<long long>(magnitude - 1) - 1
                        : static_cast<long long>(magnitude);
    }

    // [queue.]member(args) or [queue.]front->data; returns its index in out->calls.
    std::size_t callExpression() {
        const Token start = tokens.peek();
        if (start.kind != Token::Kind::Word) {
            Tokens::failAt(start, "one of " + callList(grammar));
        }
        // The queue is an object, which a learner who has met pointers first may call through
        // an arrow.
        if (tokens.is("->", 1) && tokens.is(script.queueName)) {
            tokens.take();
            Tokens::failAt(tokens.peek(), "'.' after " + script.queueName,
                           script.queueName +
                               " is a Queue, not a pointer to one: its members are "
                               "called with a dot, as in " +
                               script.queueName + "." + grammar.calls.front().usage() + ".");
        }
        if (tokens.is(".", 1)) {
            const Token object = tokens.take();
            if (object.text != script.queueName) {
                Tokens::failAt(object, script.queueName + "." + "CALL",
                               "The queue is called " + script.queueName + ": " +
                                   std::string(object.text) + " is no queue of this script.");
            }
            tokens.take();
        }
        const Token name = tokens.peek();
        if (name.kind != Token::Kind::Word) {
            Tokens::failAt(name, "one of " + callList(grammar));
        }
        std::size_t member = grammar.calls.size();
        for (std::size_t index = 0; index < grammar.calls.size(); ++index) {
            const std::string& formName = grammar.calls[index].name;
            const std::string_view form(formName);
            if (form == name.text || (form.size() > name.text.size() + 2 &&
                                      form.substr(0, name.text.size()) == name.text &&
                                      form.substr(name.text.size(), 2) == "->")) {
                member = index;
            }
        }
        if (member == grammar.calls.size()) {
            Tokens::failAt(name, "one of " + callList(grammar),
                           nameHint(grammar, std::string(name.text)));
        }
        tokens.take();
        Call call;
        call.member = member;
        call.form = &grammar.calls[member];
        call.line = name.line;
        call.column = name.column;
        const CallForm& form = *call.form;
        // The messages are made only for a call that is wrong: a script has a million calls.
        const auto expectAfterName = [&](std::string_view token, const char* shown,
                                         const char* more) {
            if (!tokens.accept(token)) {
                Tokens::failAt(tokens.peek(), shown + form.name + more);
            }
        };
        switch (form.shape) {
        case CallForm::Shape::NoValue:
            expectAfterName("(", "'(' after ", "");
            expectAfterName(")", "')': ", "() takes no value");
            break;
        case CallForm::Shape::Value:
            expectAfterName("(", "'(' after ", "");
            call.value = static_cast<int>(value("a value V"));
            if (!tokens.accept(")")) {
                Tokens::failAt(tokens.peek(), "')' after the value",
                               "The lab reads a value written as one int literal.");
            }
            break;
        case CallForm::Shape::FieldRead: {
            const std::string_view field =
                std::string_view(form.name).substr(form.name.find("->") + 2);
            if (!tokens.accept("->")) {
                Tokens::failAt(tokens.peek(), "'->" + std::string(field) + "'");
            }
            if (!tokens.accept(field)) {
                Tokens::failAt(tokens.peek(), "'" + std::string(field) + "' after '->'");
            }
            break;
        }
        }
        out->calls.push_back(call);
        return out->calls.size() - 1;
    }

    // A call that returns a value, for main to `use` ("print", "keep"); returns its index in
    // out->calls, and refuses a call that returns nothing at the call's first token.
    std::size_t valueCall(const char* use) {
        const Token start = tokens.peek();
        requireConstructed(start);
        const std::size_t call = callExpression();
        const CallForm& form = *out->calls[call].form;
        if (form.result == CallForm::Result::Nothing) {
            Tokens::failAt(start, "a call that returns a value",
                           form.usage() + " returns nothing, so there is nothing to " + use + ".");
        }
        return call;
    }

    // Whether the next tokens name std::`name`, or `name` after `using namespace std;`.
    bool isStream(const char* name) {
        if (tokens.is("std") && tokens.is("::", 1) && tokens.is(name, 2)) {
            return true;
        }
        return script.usingStd && tokens.is(name);
    }
    void takeStream(const char* name) {
        if (!tokens.accept(name)) {
            tokens.take();
            tokens.take();
            tokens.take();
        }
    }

    void usingNamespace() {
        tokens.take();
        expect("namespace", "'namespace std' after 'using'");
        expect("std", "'std': the one namespace the lab knows");
        script.usingStd = true;
        endStatement(true, false);
    }

    // std::cout << ... ; or std::cout.flush();
    void print() {
        takeStream("cout");
        if (tokens.accept(".")) {
            expect("flush", "'flush()' after 'std::cout.'");
            expect("(", "'(' after flush");
            expect(")", "')' after '('");
            endStatement(false, false);
            return;
        }
        if (!tokens.is("<<")) {
            Tokens::failAt(tokens.peek(), "'<<' after std::cout");
        }
        // Each operand's bytes, in C++17's order: every operand left of a call is written
        // before the call runs, so those since the last call go to the next call's step.
        std::vector<std::size_t> pendingWrites;
        bool madeACall = false;
        while (tokens.accept("<<")) {
            const std::size_t before = out->actions.size();
            waitIfTheTextEnds("what the print writes");
            if (printOperand()) {
                for (const std::size_t index : pendingWrites) {
                    out->actions[index].beforeNextCall = true;
                }
                pendingWrites.clear();
                madeACall = true;
            } else if (out->actions.size() > before) {
                pendingWrites.push_back(before);
            }
            waitIfTheTextEnds("';', or another <<");
        }
        endStatement(false, madeACall);
    }

    // One operand of a print: its bytes written, or its call made; returns whether it made a
    // call.
    bool printOperand() {
        const Token operand = tokens.peek();
        if (operand.kind == Token::Kind::String || operand.kind == Token::Kind::Character) {
            write(literalBytes(), false);
        } else if (operand.kind == Token::Kind::Number || tokenIsMinus(operand)) {
            // -9223372036854775808 is no C++ literal: its digits do not fit a long long.
            write(std::to_string(value("an integer", -LLONG_MAX, LLONG_MAX)), false);
        } else if (isStream("endl")) {
            takeStream("endl");
            write("\n", false);
        } else if (isStream("flush")) {
            takeStream("flush");
        } else if (operand.kind == Token::Kind::Word && keptVariable(std::string(operand.text))) {
            Action action;
            action.kind = Action::Kind::WriteKept;
            action.variable = *keptVariable(std::string(tokens.take().text));
            out->actions.push_back(action);
        } else if (operand.kind == Token::Kind::Word) {
            const std::size_t call = valueCall("print");
            const CallForm& form = *out->calls[call].form;
            makeCall(call,
                     form.result == CallForm::Result::Bool ? Action::Print::AsBool
                                                           : Action::Print::AsInt,
                     Action::noVariable);
            return true;
        } else {
            Tokens::failAt(operand,
                           "a string, a character, an int, a kept value, a call or std::endl");
        }
        return false;
    }

    // A character literal, or string literals side by side, which C++ joins into one.
    std::string literalBytes() {
        const Token first = tokens.take();
        std::string bytes = tokens.bytesOf(first);
        if (first.kind == Token::Kind::Character) {
            if (bytes.size() != 1) {
                Tokens::failAt(first, "a character literal of one character");
            }
            return bytes;
        }
        while (tokens.peek().kind == Token::Kind::String) {
            bytes += tokens.bytesOf(tokens.take());
        }
        // A string is written as a const char*, which ends at its first NUL.
        return bytes.substr(0, bytes.find('\0'));
    }

    static bool tokenIsMinus(const Token& token) {
        return token.kind == Token::Kind::Punct && token.text == "-";
    }

    // The variable a name means where the reader stands: the innermost one declared.
    [[nodiscard]] std::optional<std::size_t> keptVariable(const std::string& name) const {
        const auto found = variableIndex.find(name);
        if (found == variableIndex.end() || found->second.empty()) {
            return std::nullopt;
        }
        return found->second.back();
    }

    // Whether `name` is declared in the innermost block already.
    [[nodiscard]] bool declaredHere(const std::string& name) const {
        const std::vector<std::string>& here = scopes.back();
        return std::find(here.begin(), here.end(), name) != here.end();
    }

    // A block's names go out of scope at its end, as in C++.
    void closeScope() {
        for (const std::string& name : scopes.back()) {
            variableIndex[name].pop_back();
        }
        scopes.pop_back();
    }

    // [const] int|bool|auto NAME = CALL;
    void keep() {
        tokens.accept("const");
        const Token type = tokens.peek();
        if (!(tokens.is("int") || tokens.is("bool") || tokens.is("auto"))) {
            Tokens::failAt(type, "int, bool or auto after const");
        }
        const std::string typeName(tokens.take().text);
        const Token name = tokens.peek();
        if (name.kind != Token::Kind::Word || name.text == script.queueName) {
            Tokens::failAt(name, "a name for the value kept");
        }
        if (name.text == "main") {
            Tokens::failAt(name, "a name for the value kept",
                           "main is declared once, as int main() {");
        }
        if (isReservedName(name.text)) {
            Tokens::failAt(name, "a name for the value kept",
                           std::string(name.text) +
                               " is a word that C++ or main already gives a meaning: choose "
                               "another.");
        }
        if (declaredHere(std::string(name.text))) {
            Tokens::failAt(name, "a name not kept before in this block",
                           "C++ declares a name once in a block.");
        }
        const std::string variableName(tokens.take().text);
        expect("=", "'=' and a call");
        const std::size_t call = valueCall("keep");
        const CallForm& form = *out->calls[call].form;
        Variable variable;
        variable.name = variableName;
        variable.isBool =
            typeName == "bool" || (typeName == "auto" && form.result == CallForm::Result::Bool);
        script.variables.push_back(variable);
        variableIndex[variableName].push_back(script.variables.size() - 1);
        scopes.back().push_back(variableName);
        makeCall(call, Action::Print::No, script.variables.size() - 1);
        endStatement(true, true);
    }

    // if (CALL) { ... } else { ... }, with a call that answers true or false; or the write
    // check, if (!std::cout) { std::cerr << "..."; return 1; }, which the lab makes itself.
    void branch() {
        const Token start = tokens.take();
        expect("(", "'(' after if");
        const bool negated = tokens.accept("!");
        if (negated && isStream("cout")) {
            writeCheck();
            return;
        }
        const Token condition = tokens.peek();
        requireConstructed(condition);
        const std::size_t call = callExpression();
        if (out->calls[call].form->result != CallForm::Result::Bool) {
            Tokens::failAt(condition, "a call that answers true or false",
                           "An if in a lab script tests a call such as isEmpty().");
        }
        expect(")", "')' after the condition");
        makeCall(call, Action::Print::No, Action::noVariable);
        const std::size_t jumpUnless = out->actions.size();
        Action test;
        test.kind = Action::Kind::JumpUnless;
        test.negated = negated;
        out->actions.push_back(test);
        block();
        waitIfTheTextEnds("else, or the statement after the if");
        if (tokens.accept("else")) {
            const std::size_t jump = out->actions.size();
            Action over;
            over.kind = Action::Kind::Jump;
            out->actions.push_back(over);
            out->actions[jumpUnless].target = out->actions.size();
            block();
            out->actions[jump].target = out->actions.size();
        } else {
            out->actions[jumpUnless].target = out->actions.size();
        }
        static_cast<void>(start);
    }

    void block() {
        scopes.emplace_back();
        if (!tokens.accept("{")) {
            statement(true);
            closeScope();
            return;
        }
        while (true) {
            if (tokens.accept("}")) {
                closeScope();
                return;
            }
            if (tokens.peek().kind == Token::Kind::End) {
                Tokens::failAt(tokens.peek(), "'}' to close the if's block");
            }
            statement(true);
        }
    }

    void writeCheck() {
        takeStream("cout");
        expect(")", "')' after !std::cout");
        expect("{", "'{' to open the write check");
        if (!isStream("cerr")) {
            Tokens::failAt(tokens.peek(), "std::cerr << \"...\"; in the write check");
        }
        takeStream("cerr");
        expect("<<", "'<<' after std::cerr");
        // The message goes to standard error, which the lab's own check stands for.
        do {
            if (tokens.peek().kind == Token::Kind::String ||
                tokens.peek().kind == Token::Kind::Character) {
                tokens.take();
            } else if (isStream("endl")) {
                takeStream("endl");
            } else {
                Tokens::failAt(tokens.peek(), "the message: strings, characters or std::endl");
            }
        } while (tokens.accept("<<") || tokens.peek().kind == Token::Kind::String);
        expect(";", "';' after the message");
        expect("return", "'return 1;' after the message");
        static_cast<void>(value("the status"));
        expect(";", "';' after the status");
        expect("}", "'}' to close the write check");
    }

    void returnStatement(bool inBranch) {
        const Token start = tokens.take();
        if (!script.inMain) {
            Tokens::failAt(start, "a call or a print", "return belongs inside int main() { ... }.");
        }
        if (inBranch) {
            Tokens::failAt(start, "a call or a print",
                           "The lab reads return 0; as main's last statement only, not inside an "
                           "if.");
        }
        const Token status = tokens.peek();
        if (!(status.kind == Token::Kind::Number && status.text == "0")) {
            Tokens::failAt(status, "0, as main returns after a run");
        }
        tokens.take();
        endStatement(true, false);
        if (!tokens.is("}")) {
            Tokens::failAt(tokens.peek(), "the '}' that closes main after return 0;");
        }
    }

    Script& script;
    const Grammar& grammar;
    Tokens tokens;
    bool whole;
    bool moreMayFollow;  // the text may go on, as a session's next line: an if may get its else
    PlainLines plainLines;
    Statement* out = nullptr;  // the statement being read
    // By name, the variables in scope that it names, innermost last; and the names each
    // block open declared, outermost first.
    std::unordered_map<std::string, std::vector<std::size_t>> variableIndex;
    std::vector<std::vector<std::string>> scopes{1};
    int titleLine = 0;       // the last line of the title so far
    bool titleDone = false;  // the title's block of comment lines has ended
    bool constructedJustNow = false;
};

}  // namespace lab::reading
