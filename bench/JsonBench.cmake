find_package(nlohmann_json REQUIRED)
find_package(RapidJSON REQUIRED)
target_link_libraries(JsonBench PRIVATE nlohmann_json::nlohmann_json)
target_include_directories(JsonBench PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
