"""The local conversion engine, one module per job:

    startup         the start and stop: port, session home, serving until a signal
    stop_signals    the stop signals, blocked in every thread and taken by the main thread
    http_server     the HTTP interface: routes, host, origin and session checks, bodies, answers
    state           what the request threads share: token, newest job, request log
    request_fields  the fields of a conversion request and the data URLs of its answer
    conversion      one conversion: PNG bytes to SVG text, PDF bytes and the verdict
    decoding        PNG decoding to straight 8-bit RGBA
    rectangles      the image cut into rectangles of one colour
    svg             the SVG text of the rectangles
    renderers       the SVG text rendered again, to pixels and to PDF (librsvg, else CairoSVG)
    verdict         the exact-match verdict
    session         the session home, the token file and the pid file
    errors          the engine's exceptions
    diagnostics     diagnostic lines on standard error

sigmo_gui_http.py beside this package is the script the application runs.
"""
