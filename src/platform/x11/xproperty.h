#pragma once
// One property of an X window, read whole once and freed with the reader; the tests read the
// windows back through it as well.
#include <QByteArray>

#include <cstddef>
#include <span>

#include <X11/Xlib.h>

namespace memokura::x11 {

class WindowProperty {
public:
    enum Reading { Keep, AndDelete };

    // A window that has gone, or lacks the property, reads as empty.
    WindowProperty(
        Display* dpy, Window win, Atom property, Atom type = AnyPropertyType, Reading reading = Keep)
    {
        unsigned long after = 0;
        m_read = XGetWindowProperty(dpy, win, property, 0, 1L << 20, reading == AndDelete ? True : False,
                     type, &m_type, &m_format, &m_count, &after, &m_data)
            == Success;
        if (!m_read)
            m_data = nullptr;
    }
    ~WindowProperty()
    {
        if (m_data)
            XFree(m_data);
    }
    WindowProperty(const WindowProperty&) = delete;
    WindowProperty& operator=(const WindowProperty&) = delete;

    // The server answered, and the window has no such property.
    bool absent() const { return m_read && m_type == None; }

    // 8-bit items (text); none when the property holds another format.
    QByteArray bytes() const
    {
        return m_data && m_format == 8 ? QByteArray(reinterpret_cast<const char*>(m_data), qsizetype(m_count))
                                       : QByteArray();
    }

    // 32-bit items (cardinals, atoms, windows), which Xlib hands over as longs whatever their
    // size on the wire; none when the property holds another format.
    std::span<const long> longs() const
    {
        if (!m_data || m_format != 32)
            return {};
        return {reinterpret_cast<const long*>(m_data), std::size_t(m_count)};
    }

private:
    bool m_read = false;
    Atom m_type = None;
    int m_format = 0;
    unsigned long m_count = 0;
    unsigned char* m_data = nullptr;
};

} // namespace memokura::x11
