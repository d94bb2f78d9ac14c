# Labels and costs of the discovered tests, read by CTest after every test list
# (tests/CMakeLists.txt adds it). Labels choose what a run includes:
#   window    needs an X display (the Window* tests; scripts/test runs Xvfb)
#   realtime  paced by the clock: its time does not shrink on a faster machine
#   network   talks to a server (the suites named Net* and Server*)
# for example `ctest -LE realtime` while working, `ctest -L window` under Xvfb.
# A cost is a test's seconds in a run of the whole suite with -j2 on a busy
# two-core machine. CTest starts the costliest tests first, so that the long
# real-time rides run beside the many short tests instead of after them, with one
# core idle; once a build folder has run the suite, CTest's own measurements take
# over. Keep the figures rough: only the order matters.
set(ruttmoor_test_costs
    "WindowRide.APadRidesFromTheGateToTheFirstCheckpoint=32"
    "WindowRide.KeysRideFromTheGateToTheFirstCheckpoint=28"
    "WindowPlayThrough.ARaceIsChosenRecordedRiddenReplayedAndQuitFromTheMenus=19"
    "WindowNetRace.TwoGamesRaceThroughTheServerAndGoBackToTheirMenusWhenItStops=30"
    "NetGameClient.EveryEndingLeavesTheGameUsable=8"
    "NetGameClient.AnOnlineRaceRecordedPlaysBackOffline=5"
    "WindowPlayThrough.APadAloneSetsUpRecordsReplaysRebindsAndQuits=18"
    "Determinism.TheSameRaceTwiceGivesTheSameFiles=18"
    "Tracks/Enclosure.FlatOutInAnyDirectionNeverLeavesTheField/fernbottom=18"
    "Tracks/Enclosure.FlatOutInAnyDirectionNeverLeavesTheField/millbrook=12"
    "PilotRace.OnTheShippedLinesComputerRidersRideTheCourse=12"
    "ModelgenTextures.LiveriesGearHelmetsWheelsAndMaps=10"
    "GameVideo.APlayedDemoDrawsTheSameFramesTwice=9"
    "Tracks/TrackgenTest.ItsOwnSkyHasTheSunWhereItsLightComesFrom/fernbottom=9"
    "WindowTerrain.AFieldOf2049SamplesLoadsAndDraws=9"
    "AudioOutput.DeviceOptionsAreClampedWithALogLine=7"
    "TerrainFuzzTest.RandomByteCorruptions=7"
    "WindowTerrain.TheFiveMethodsDrawTheSamePicture=7"
    "Readme/ReadmeExample.RunsAsItStands/Example8=7"
    "WindowTerrain.EachMethodFallsBackWhenTheDriverLacksWhatItNeeds=6"
    "Tracks/TrackgenTest.ItsOwnSkyHasTheSunWhereItsLightComesFrom/millbrook=6"
    "Recording.LapOfComputerRiders=5"
    "NetUpload.ThroughTheLossyRelayOnRealSockets=6"
    "Tracks/PovExport.TheSceneOfAShippedTrackRendersAndShowsTheCourse/millbrook=5"
    "Tracks/PovExport.TheSceneOfAShippedTrackRendersAndShowsTheCourse/fernbottom=5"
    "Tracks/TrackgenTest.OutputDependsOnTheDescriptionAlone/fernbottom=5"
    "Generated.TheSameEveryTime=5"
    "GeneratedRider.GlovesOnTheGripsSolesOnThePegs=5"
    "WindowPlayThrough.TheCloseButtonEndsARaceThroughTheNormalShutdown=4"
    "RaceSetup.BikesTangledForThreeSecondsPassThroughEachOtherUntilApart=4"
    "Generated.PartsSitWhereTheBodiesAre=4"
    "PilotRace.FromEveryGridSlotTheRiderKeepsToItsLaneIntoTheNextSegment=4"
    "SimRaceTool.TheSameSeedGivesTheSameRaceAndAnotherSeedAnotherRace=4"
    "WindowViewer.TheGroundFromAGivenEyeAndItsFrameTime=3"
    "Tracks/TrackgenTest.CourseKeepsClearOfItselfAndIsRideable/fernbottom=3"
    "WindowViewer.CommandLine=3"
    "Tracks/TrackgenTest.LoadsCleanlyWithTheDescribedLayout/fernbottom=2"
    "PilotRace.AComputerRiderOnA125RidesALapOfTheExpertLinesWithoutACrash=2"
    "WindowViewer.ShadersAndFixedFunctionDrawTheSamePicture=2"
    "Groundgen.GroundTexturesRepeatWithoutASeamWhereTheGameShowsThem=2"
    "Tracks/TrackgenTest.RacingLineCompletesLapsThroughEveryGate/fernbottom=2"
    "TrackTest.DamagedFilesDoNotCrash=2"
    "Tracks/TrackgenTest.OutputDependsOnTheDescriptionAlone/millbrook=2"
    "WindowTerrain.AChangedGroundIsDrawnAnewAndItsSplitRadiiRebuilt=2"
    "Generated.EveryStemHasItsPartsAndLevels=2"
)
# Paced by the clock: the ride by real X key presses, the audio device opened and
# run. Runs driven by an input script (the pad's ride, the play-throughs, the demo
# played twice) are unpaced and go at drawing speed.
set(ruttmoor_realtime_tests
    "^WindowRide\\.KeysRideFromTheGateToTheFirstCheckpoint$"
    "^GameProcess\\.WindowTitleLoopEndsOnSigterm$"
    "^WindowNetRace\\."
    "^AudioOutput\\.DeviceOptionsAreClampedWithALogLine$"
)

foreach(entry IN LISTS ruttmoor_test_costs)
    string(FIND "${entry}" "=" at REVERSE)
    string(SUBSTRING "${entry}" 0 ${at} name)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${entry}" ${after} -1 cost)
    set("ruttmoor_cost_${name}" ${cost})
endforeach()

get_cmake_property(ruttmoor_variables VARIABLES)
foreach(list IN LISTS ruttmoor_variables)
    if(NOT list MATCHES "^test_[a-z]+_TESTS$")
        continue()
    endif()
    foreach(test IN LISTS ${list})
        set(labels "")
        if(test MATCHES "^Window|\\.Window")
            list(APPEND labels window)
        endif()
        foreach(pattern IN LISTS ruttmoor_realtime_tests)
            if(test MATCHES "${pattern}")
                list(APPEND labels realtime)
                break()
            endif()
        endforeach()
        if(test MATCHES "^(Net|Server)[A-Za-z]*\\.")
            list(APPEND labels network)
        endif()
        if(labels)
            set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
        endif()
        # A parameterised test's name goes on with its parameter ("  # GetParam() = ...").
        string(REGEX REPLACE "  # .*" "" key "${test}")
        if(DEFINED "ruttmoor_cost_${key}")
            set_tests_properties("${test}" PROPERTIES COST "${ruttmoor_cost_${key}}")
        endif()
    endforeach()
endforeach()
