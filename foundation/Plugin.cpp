/*
 * Keeps a linked list through which one object carries further interface objects found by 64-bit
 * identifier, and builds on it a callback base with an atomic progress counter, a list of child
 * callbacks and message output. The formatted print methods end in the abstract vprint, so a
 * derived class supplies one sink for them. An error chain is first turned into lines of text and
 * then takes the same path through print.
 */
#include "foundation/Plugin.h"

#include "foundation/StringBuilder.h"

PluginInterface::~PluginInterface()
{}
void PluginInterface::reserved2()
{}
void PluginInterface::reserved3()
{}

PluginBase::~PluginBase()
{
    // Turn the list around so that the oldest node comes first.
    Node* reversed = nullptr;
    // Leaves interfaces null before the first release() runs, so an object that calls getInterface
    // on its carrier meanwhile finds an empty list, not a node being deleted. After adding A, B, C
    // the list is C, B, A, and the releases run A, B, C.
    while (interfaces) {
        Node* n = interfaces;
        interfaces = n->next;
        n->next = reversed;
        reversed = n;
    }
    while (reversed) {
        Node* n = reversed;
        reversed = n->next;
        // Ownership is the exact value 1: with any other value the object is left alone and just
        // its node is deleted.
        if (n->owned == 1 && n->object) n->object->release();
        delete n;
    }
}

PluginInterface* PluginBase::getInterface(uint64_t id)
{
    for (Node* n = interfaces; n; n = n->next)
        if (n->object && n->object->interfaceId() == id) return n->object;
    return nullptr;
}

void PluginBase::reserved()
{}

bool PluginBase::addInterface(PluginInterface* object, int32_t owned)
{
    if (!object) return false;
    Node* n = new Node;
    if (!n) return false;
    n->object = object;
    n->owned = owned;
    n->next = interfaces;
    interfaces = n;
    return true;
}

bool PluginBase::removeInterface(PluginInterface* object)
{
    // link addresses the pointer that leads to the current node, be it the head or a next field,
    // so unlinking the first node needs no case of its own. An object added twice is still listed
    // once after one call.
    for (Node** link = &interfaces; *link; link = &(*link)->next) {
        if ((*link)->object == object) {
            Node* n = *link;
            *link = n->next;
            delete n;
            return true;
        }
    }
    return false;
}

namespace Zevrin {

ProgressCallback::ProgressCallback() noexcept : counter(0), children(-1)
{}

ProgressCallback::~ProgressCallback()
{}

int32_t ProgressCallback::reset(int32_t)
{
    counter.store(0);
    return 1;
}

int32_t ProgressCallback::setTotal(int32_t n)
{
    // setTotal(0) and setTotal(-5) both store 1. The exchange is one atomic step, so the answer
    // includes every addProgress that came before it.
    return counter.exchange(n < 1 ? 1 : n);
}

int32_t ProgressCallback::getTotal()
{
    return counter.load();
}

void ProgressCallback::addProgress(int32_t n)
{
    // Works on the same counter that setTotal stores and getTotal reads: setTotal(100) and then
    // addProgress(5) make getTotal answer 105.
    counter.fetch_add(n);
}

void ProgressCallback::forwardToChildren(int32_t n)
{
    for (int32_t i = 0; i < children.count; ++i) children.elements[i]->reset(n);
}

int32_t ProgressCallback::addChild(ProgressCallback* child)
{
    if (!child || hasChild(child)) return 0;
    return children.append(child) ? 1 : 0;
}

int32_t ProgressCallback::removeChild(ProgressCallback* child)
{
    for (int32_t i = 0; i < children.count; ++i) {
        if (children.elements[i] == child) {
            // Fills the gap without shifting, so the order changes: removing A from A, B, C leaves
            // C, B. For the last child this is a self-assignment and the smaller count alone drops
            // it.
            children.elements[i] = children.elements[children.count - 1];
            --children.count;
            return 1;
        }
    }
    return 0;
}

int32_t ProgressCallback::hasChild(ProgressCallback* child)
{
    for (int32_t i = 0; i < children.count; ++i)
        if (children.elements[i] == child) return 1;
    return 0;
}

void ProgressCallback::print(int32_t level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // A variable argument list cannot be passed on as "...", so it travels as a va_list, which
    // must stay open until vprint returns.
    vprint(level, format, arguments);
    va_end(arguments);
}

void ProgressCallback::printTaskStart()
{}
void ProgressCallback::printTaskDone()
{}
void ProgressCallback::hook1()
{}
void ProgressCallback::hook2()
{}
void ProgressCallback::hook3()
{}

void ProgressCallback::printDebug(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(LevelDebug, format, arguments);
    va_end(arguments);
}

void ProgressCallback::printWarning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(LevelWarning, format, arguments);
    va_end(arguments);
}

void ProgressCallback::printError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(LevelError, format, arguments);
    va_end(arguments);
}

void ProgressCallback::printInfo(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprint(LevelInfo, format, arguments);
    va_end(arguments);
}

void ProgressCallback::printErrorChain(const ErrorChain& chain)
{
    const ErrorChainLink* link = chain.head();
    if (!link) {
        print(LevelChain, "%s", "No error");
        return;
    }
    // Walks from the head along cause. A link with method "open", code 5 and message "denied",
    // caused by one with code 2 and neither text, prints "[open] 5: denied" and then "  2".
    for (bool first = true; link; link = link->cause, first = false) {
        char stackBuffer[500];
        StringBuilder line;
        line.initWithBuffer(stackBuffer, sizeof stackBuffer, 0);
        if (!first) line.append("  ");
        if (link->method) line.append("[").append(link->method).append("] ");
        line.appendInt(link->code);
        if (link->message[0]) line.append(": ").append(link->message);
        // The line goes in as an argument, not as the format, so a percent sign inside a message
        // is printed as it is.
        print(LevelChain, "%s", line.c_str() ? line.c_str() : "");
    }
}

}  // namespace Zevrin
