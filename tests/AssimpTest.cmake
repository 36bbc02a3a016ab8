# Built only with Ulm::assimp (tests/CMakeLists.txt leaves this suite out otherwise).
target_link_libraries(AssimpTest PRIVATE Ulm::assimp)
