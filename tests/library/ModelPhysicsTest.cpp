// The release of a model's physics: a small Bullet world of two rigid bodies
// joined by one constraint, built as a physics builder would, is taken down
// by MV1ReleaseModelPhysics. Every object is a subclass whose destructor
// writes its name to a log, so the test sees the order of the deletions;
// AddressSanitizer sees that nothing is touched after it goes and
// LeakSanitizer that nothing is left behind, a body outside the world
// included.
//
// The order worked out from the rules: the world's constraints first (they
// refer to the bodies); then the owned records in record order, each its
// body out of the world, the body's motion state, the body, its shape
// (stateA, bodyA, shapeA, stateB, bodyB, shapeB; shapeC's record is not
// owned); then what is left in the world, from the last added to the first;
// then the block's six objects from the sixth to the first (filter, world,
// solver, broadphase, dispatcher, configuration).
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cstring>
#include <string>
#include <vector>

#include "MdMemory.h"
#include "MdModel.h"

namespace MD_FILE_LOCAL {

std::vector<std::string>* deletionLog = nullptr;

void LogDeletion(const std::string& name) {
  if (deletionLog != nullptr) {
    deletionLog->push_back(name);
  }
}

struct LoggedShape : btSphereShape {
  explicit LoggedShape(std::string n) : btSphereShape(1.0f), name(std::move(n)) {}
  ~LoggedShape() override { LogDeletion(name); }
  std::string name;
};

struct LoggedMotionState : btDefaultMotionState {
  explicit LoggedMotionState(std::string n) : name(std::move(n)) {}
  ~LoggedMotionState() override { LogDeletion(name); }
  std::string name;
};

struct LoggedBody : btRigidBody {
  LoggedBody(std::string n, btMotionState* state, btCollisionShape* shape)
      : btRigidBody(1.0f, state, shape, btVector3(0, 0, 0)), name(std::move(n)) {}
  ~LoggedBody() override { LogDeletion(name); }
  std::string name;
};

struct LoggedConstraint : btPoint2PointConstraint {
  LoggedConstraint(btRigidBody& a, btRigidBody& b)
      : btPoint2PointConstraint(a, b, btVector3(1, 0, 0), btVector3(-1, 0, 0)) {}
  ~LoggedConstraint() override { LogDeletion("constraint"); }
};

struct LoggedConfiguration : btDefaultCollisionConfiguration {
  ~LoggedConfiguration() override { LogDeletion("configuration"); }
};

struct LoggedDispatcher : btCollisionDispatcher {
  explicit LoggedDispatcher(btCollisionConfiguration* c) : btCollisionDispatcher(c) {}
  ~LoggedDispatcher() override { LogDeletion("dispatcher"); }
};

struct LoggedBroadphase : btDbvtBroadphase {
  ~LoggedBroadphase() override { LogDeletion("broadphase"); }
};

struct LoggedSolver : btSequentialImpulseConstraintSolver {
  ~LoggedSolver() override { LogDeletion("solver"); }
};

struct LoggedWorld : btDiscreteDynamicsWorld {
  LoggedWorld(btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c)
      : btDiscreteDynamicsWorld(d, b, s, c) {}
  ~LoggedWorld() override { LogDeletion("world"); }
};

// Lets every pair collide; only its deletion matters here.
struct LoggedFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override { return true; }
  ~LoggedFilter() override { LogDeletion("filter"); }
};

// Where the builder put the model's two bodies.
enum class Bodies { BothInTheWorld, SecondOutsideTheWorld, NoWorld };

class ModelPhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deletionLog = &log;
    std::memset(&base, 0, sizeof base);
    std::memset(&model, 0, sizeof model);
    std::memset(rigidBodies, 0, sizeof rigidBodies);
    std::memset(joints, 0, sizeof joints);
    base.rigidBodyCount = 3;
    base.jointCount = 1;
    model.base = &base;
    model.rigidBodies = rigidBodies;
    model.joints = joints;
  }
  void TearDown() override { deletionLog = nullptr; }

  // The builder's side: two bodies with their records, each added to the
  // world when there is one and it is asked for, joined by one constraint
  // when both are in it; the block holding the world's six objects.
  void Build(Bodies bodies) {
    MdLib::ModelPhysicsWorld* physics = nullptr;
    if (bodies != Bodies::NoWorld) {
      physics = static_cast<MdLib::ModelPhysicsWorld*>(MD_ALLOC_ZEROED(sizeof(MdLib::ModelPhysicsWorld)));
      ASSERT_NE(physics, nullptr);
      physics->configuration = new LoggedConfiguration();
      physics->dispatcher = new LoggedDispatcher(physics->configuration);
      physics->broadphase = new LoggedBroadphase();
      physics->solver = new LoggedSolver();
      physics->world = new LoggedWorld(physics->dispatcher, physics->broadphase, physics->solver,
                                       physics->configuration);
      physics->filter = new LoggedFilter();
      physics->broadphase->getOverlappingPairCache()->setOverlapFilterCallback(physics->filter);
    }

    auto* shapeA = new LoggedShape("shapeA");
    auto* shapeB = new LoggedShape("shapeB");
    auto* stateA = new LoggedMotionState("stateA");
    auto* stateB = new LoggedMotionState("stateB");
    auto* bodyA = new LoggedBody("bodyA", stateA, shapeA);
    auto* bodyB = new LoggedBody("bodyB", stateB, shapeB);
    if (physics != nullptr) physics->world->addRigidBody(bodyA);
    if (bodies == Bodies::BothInTheWorld) {
      physics->world->addRigidBody(bodyB);
      auto* constraint = new LoggedConstraint(*bodyA, *bodyB);
      physics->world->addConstraint(constraint);
      joints[0] = {0, constraint};
    }

    rigidBodies[0] = {0, shapeA, bodyA, stateA};
    rigidBodies[1] = {0, shapeB, bodyB, stateB};
    // A record the model does not own: its shape belongs to someone else.
    rigidBodies[2] = {1, &foreignShape, nullptr, nullptr};
    model.physics = physics;
  }
  void BuildWorld() { Build(Bodies::BothInTheWorld); }

  std::vector<std::string> log;
  LoggedShape foreignShape{"shapeC"};
  MdLib::ModelBase base;
  MdLib::Model model;
  MdLib::ModelRigidBody rigidBodies[3];
  MdLib::ModelJoint joints[1];
};

class ModelPhysicsReleaseTest : public ModelPhysicsTest, public ::testing::WithParamInterface<Bodies> {};

TEST_P(ModelPhysicsReleaseTest, EachOwnedBodyGoesWithItsRecordInTheWorldOrOutside) {
  const Bodies bodies = GetParam();
  Build(bodies);
  const int blocksBefore = MdLib::GetMemoryBlockCount();

  EXPECT_EQ(MdLib::MV1ReleaseModelPhysics(&model), 0);

  const std::vector<std::string> records = {"stateA", "bodyA", "shapeA", "stateB", "bodyB", "shapeB"};
  const std::vector<std::string> block = {"filter", "world", "solver", "broadphase", "dispatcher", "configuration"};
  std::vector<std::string> expected;
  if (bodies == Bodies::BothInTheWorld) expected.push_back("constraint");
  expected.insert(expected.end(), records.begin(), records.end());
  if (bodies != Bodies::NoWorld) expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(log, expected);
  // The block itself is freed and forgotten.
  EXPECT_EQ(model.physics, nullptr);
  EXPECT_EQ(MdLib::GetMemoryBlockCount(), blocksBefore - (bodies != Bodies::NoWorld ? 1 : 0));
  // Owned records forget the world's objects; the foreign one is untouched.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rigidBodies[i].shape, nullptr) << i;
    EXPECT_EQ(rigidBodies[i].body, nullptr) << i;
    EXPECT_EQ(rigidBodies[i].motionState, nullptr) << i;
  }
  EXPECT_EQ(rigidBodies[2].shape, &foreignShape);
  EXPECT_EQ(joints[0].constraint, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Placements, ModelPhysicsReleaseTest,
                         ::testing::Values(Bodies::BothInTheWorld, Bodies::SecondOutsideTheWorld, Bodies::NoWorld),
                         [](const ::testing::TestParamInfo<Bodies>& info) {
                           switch (info.param) {
                             case Bodies::BothInTheWorld: return std::string("BothInTheWorld");
                             case Bodies::SecondOutsideTheWorld: return std::string("SecondOutsideTheWorld");
                             default: return std::string("NoWorld");
                           }
                         });

TEST_F(ModelPhysicsTest, WorldReleaseNullsEveryObjectOfTheBlock) {
  BuildWorld();
  MdLib::ModelPhysicsWorld* physics = model.physics;

  EXPECT_EQ(MdLib::ReleasePhysicsWorld(physics), 0);

  EXPECT_EQ(physics->configuration, nullptr);
  EXPECT_EQ(physics->dispatcher, nullptr);
  EXPECT_EQ(physics->broadphase, nullptr);
  EXPECT_EQ(physics->solver, nullptr);
  EXPECT_EQ(physics->world, nullptr);
  EXPECT_EQ(physics->filter, nullptr);
  // The world took its bodies and constraint with it; the shapes stay the records'.
  const std::vector<std::string> expected = {"constraint", "stateB", "bodyB", "stateA", "bodyA", "filter",
                                             "world", "solver", "broadphase", "dispatcher", "configuration"};
  EXPECT_EQ(log, expected);
  MD_FREE(physics);
  model.physics = nullptr;
  delete rigidBodies[0].shape;
  delete rigidBodies[1].shape;
}

TEST_F(ModelPhysicsTest, WorldReleaseWithoutWorldFailsAndDeletesNothing) {
  // A block whose builder made everything but the world.
  MdLib::ModelPhysicsWorld physics{};
  LoggedConfiguration configuration;
  LoggedSolver solver;
  LoggedFilter filter;
  physics.configuration = &configuration;
  physics.solver = &solver;
  physics.filter = &filter;

  EXPECT_EQ(MdLib::ReleasePhysicsWorld(&physics), -1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(physics.configuration, &configuration);
  EXPECT_EQ(physics.solver, &solver);
  EXPECT_EQ(physics.filter, &filter);

  EXPECT_EQ(MdLib::ReleasePhysicsWorld(nullptr), -1);
}

TEST_F(ModelPhysicsTest, ModelWithoutPhysicsOrRecords) {
  // A model whose base counts bodies the builder never made: nothing to do.
  model.rigidBodies = nullptr;
  model.joints = nullptr;
  EXPECT_EQ(MdLib::MV1ReleaseModelPhysics(&model), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(MdLib::MV1ReleaseModelPhysics(nullptr), -1);
}

}  // namespace
