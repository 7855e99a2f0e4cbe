cmake_policy(VERSION 3.25)
# Puts the style, the zip library, the page's script and the worker's script
# (the converter module, its JavaScript interface, which the npm package
# shares, then worker.js) into the page template.
file(READ ${TEMPLATE} page)
file(READ ${STYLE} style)
file(READ ${PAGE_SCRIPT} page_script)
file(READ ${MODULE} module)
file(READ ${CONVERTER_API} converter_api)
file(READ ${WORKER_SCRIPT} worker_script)
file(READ ${ZIP_LIBRARY} zip_library)
set(worker "${module}\n${converter_api}\n${worker_script}")
# Nothing inside a script element may close it.
string(REPLACE "</script" "<\\/script" worker "${worker}")
string(REPLACE "</script" "<\\/script" page_script "${page_script}")
string(REPLACE "</script" "<\\/script" zip_library "${zip_library}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@WORKER_SCRIPT@" "${worker}" page "${page}")
string(REPLACE "@ZIP_LIBRARY@" "${zip_library}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "${page_script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
