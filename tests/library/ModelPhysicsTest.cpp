// The release of a model's physics: a small Bullet world of two rigid bodies
// joined by one constraint, built as a physics builder would, is taken down
// by MV1ReleaseModelPhysics. Every object is a subclass whose destructor
// writes its name to a log, so the test sees the order of the deletions;
// AddressSanitizer sees that nothing is touched after it goes and
// LeakSanitizer that nothing is left behind, a body or a constraint outside
// the world included.
//
// The order worked out from the rules: the constraints first (they refer to
// the bodies), an owned joint's constraint that the world does not hold and
// then the world's; then the owned records in record order, each its body
// out of the world, the body's motion state, the body, its shape (stateA,
// bodyA, shapeA, stateB, bodyB, shapeB; shapeC's record is not owned); then
// what is left in the world, from the last added to the first; then the
// block's six objects from the sixth to the first (filter, world, solver,
// broadphase, dispatcher, configuration). What another world holds, a body
// with its motion state and shape or a constraint on such a body, is not
// deleted at all: that world still steps with it.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cstring>
#include <memory>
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
  // A constraint that pins one body to a point.
  LoggedConstraint(std::string n, btRigidBody& a) : btPoint2PointConstraint(a, btVector3(1, 0, 0)), name(std::move(n)) {}
  ~LoggedConstraint() override { LogDeletion(name); }
  std::string name = "constraint";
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

// Where the builder put an object of the model's.
enum class Place { None, ModelWorld, Outside, AnotherWorld };

// The builder's choices for one model: whether it made the model a world,
// where it put the second body and the one owned joint's constraint (the
// first body is in the model's world when there is one, else outside), and
// the deletions the release then makes, in order.
struct Placement {
  const char* name;
  bool world;
  Place secondBody;
  Place constraint;
  std::vector<std::string> deleted;
};

const std::vector<std::string> kBlock = {"filter", "world", "solver", "broadphase", "dispatcher", "configuration"};

std::vector<std::string> Deletions(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const std::vector<std::string>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class ModelPhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deletionLog = &log;
    std::memset(&base, 0, sizeof base);
    std::memset(&model, 0, sizeof model);
    std::memset(rigidBodies, 0, sizeof rigidBodies);
    std::memset(joints, 0, sizeof joints);
    base.rigidBodyCount = 3;
    base.jointCount = 2;
    model.base = &base;
    model.rigidBodies = rigidBodies;
    model.joints = joints;
  }
  void TearDown() override {
    TakeDownOtherWorld();
    deletionLog = nullptr;
  }

  // The builder's side: two bodies with their records, the first added to
  // the model's world when there is one, the second and the owned joint's
  // constraint where the placement says (a constraint in another world pins
  // the second body alone); the block holding the world's six objects.
  void Build(const Placement& placement) {
    MdLib::ModelPhysicsWorld* physics = nullptr;
    if (placement.world) {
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
    const auto worldOf = [&](Place place) -> btDiscreteDynamicsWorld* {
      if (place == Place::ModelWorld) return physics != nullptr ? physics->world : nullptr;
      if (place == Place::AnotherWorld) return OtherWorld();
      return nullptr;
    };

    auto* shapeA = new LoggedShape("shapeA");
    auto* shapeB = new LoggedShape("shapeB");
    auto* stateA = new LoggedMotionState("stateA");
    auto* stateB = new LoggedMotionState("stateB");
    auto* bodyA = new LoggedBody("bodyA", stateA, shapeA);
    auto* bodyB = new LoggedBody("bodyB", stateB, shapeB);
    if (physics != nullptr) physics->world->addRigidBody(bodyA);
    if (btDiscreteDynamicsWorld* world = worldOf(placement.secondBody)) world->addRigidBody(bodyB);
    if (placement.constraint != Place::None) {
      LoggedConstraint* constraint = placement.constraint == Place::AnotherWorld
                                         ? new LoggedConstraint("constraint", *bodyB)
                                         : new LoggedConstraint(*bodyA, *bodyB);
      if (btDiscreteDynamicsWorld* world = worldOf(placement.constraint)) world->addConstraint(constraint);
      joints[0] = {0, constraint};
    }

    rigidBodies[0] = {0, shapeA, bodyA, stateA};
    rigidBodies[1] = {0, shapeB, bodyB, stateB};
    // Records the model does not own: their shape and constraint belong to
    // someone else, in no world.
    rigidBodies[2] = {1, &foreignShape, nullptr, nullptr};
    joints[1] = {1, &foreignConstraint};
    model.physics = physics;
  }
  void BuildWorld() { Build({"", true, Place::ModelWorld, Place::ModelWorld, {}}); }

  // A world of some other owner, of plain Bullet objects.
  btDiscreteDynamicsWorld* OtherWorld() {
    if (otherWorld == nullptr) {
      otherConfiguration = std::make_unique<btDefaultCollisionConfiguration>();
      otherDispatcher = std::make_unique<btCollisionDispatcher>(otherConfiguration.get());
      otherBroadphase = std::make_unique<btDbvtBroadphase>();
      otherSolver = std::make_unique<btSequentialImpulseConstraintSolver>();
      otherWorld = std::make_unique<btDiscreteDynamicsWorld>(otherDispatcher.get(), otherBroadphase.get(),
                                                             otherSolver.get(), otherConfiguration.get());
    }
    return otherWorld.get();
  }
  // Its owner's take-down: its constraints, then its bodies with their
  // motion states and shapes, then the world.
  void TakeDownOtherWorld() {
    if (otherWorld == nullptr) return;
    for (int i = otherWorld->getNumConstraints() - 1; i >= 0; --i) {
      btTypedConstraint* constraint = otherWorld->getConstraint(i);
      otherWorld->removeConstraint(constraint);
      delete constraint;
    }
    btCollisionObjectArray& objects = otherWorld->getCollisionObjectArray();
    for (int i = otherWorld->getNumCollisionObjects() - 1; i >= 0; --i) {
      btRigidBody* body = btRigidBody::upcast(objects[i]);
      otherWorld->removeRigidBody(body);
      delete body->getMotionState();
      delete body->getCollisionShape();
      delete body;
    }
    otherWorld.reset();
    otherSolver.reset();
    otherBroadphase.reset();
    otherDispatcher.reset();
    otherConfiguration.reset();
  }

  std::vector<std::string> log;
  LoggedShape foreignShape{"shapeC"};
  LoggedConstraint foreignConstraint{"constraintF", btTypedConstraint::getFixedBody()};
  MdLib::ModelBase base;
  MdLib::Model model;
  MdLib::ModelRigidBody rigidBodies[3];
  MdLib::ModelJoint joints[2];
  std::unique_ptr<btDefaultCollisionConfiguration> otherConfiguration;
  std::unique_ptr<btCollisionDispatcher> otherDispatcher;
  std::unique_ptr<btDbvtBroadphase> otherBroadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> otherSolver;
  std::unique_ptr<btDiscreteDynamicsWorld> otherWorld;
};

class ModelPhysicsReleaseTest : public ModelPhysicsTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(ModelPhysicsReleaseTest, EachOwnedBodyGoesWithItsRecordInTheWorldOrOutside) {
  const Placement& placement = GetParam();
  Build(placement);
  const int blocksBefore = MdLib::GetMemoryBlockCount();

  EXPECT_EQ(MdLib::MV1ReleaseModelPhysics(&model), 0);

  EXPECT_EQ(log, placement.deleted);
  // The block itself is freed and forgotten.
  EXPECT_EQ(model.physics, nullptr);
  EXPECT_EQ(MdLib::GetMemoryBlockCount(), blocksBefore - (placement.world ? 1 : 0));
  // Owned records forget the objects, deleted or left to another world; the
  // foreign ones are untouched.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rigidBodies[i].shape, nullptr) << i;
    EXPECT_EQ(rigidBodies[i].body, nullptr) << i;
    EXPECT_EQ(rigidBodies[i].motionState, nullptr) << i;
  }
  EXPECT_EQ(rigidBodies[2].shape, &foreignShape);
  EXPECT_EQ(joints[0].constraint, nullptr);
  EXPECT_EQ(joints[1].constraint, &foreignConstraint);

  // Another world goes on with what it holds: a step moves the second body
  // (its shape gives the bounds, its constraint pins it), and its owner
  // takes it down at the end.
  if (otherWorld != nullptr) {
    ASSERT_EQ(otherWorld->getNumCollisionObjects(), 1);
    EXPECT_EQ(otherWorld->getNumConstraints(), placement.constraint == Place::AnotherWorld ? 1 : 0);
    otherWorld->stepSimulation(1.0f / 60.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, ModelPhysicsReleaseTest,
    ::testing::Values(
        Placement{"BothInTheWorld", true, Place::ModelWorld, Place::ModelWorld,
                  Deletions({{"constraint", "stateA", "bodyA", "shapeA", "stateB", "bodyB", "shapeB"}, kBlock})},
        Placement{"SecondOutsideTheWorld", true, Place::Outside, Place::None,
                  Deletions({{"stateA", "bodyA", "shapeA", "stateB", "bodyB", "shapeB"}, kBlock})},
        Placement{"NoWorld", false, Place::Outside, Place::None,
                  {"stateA", "bodyA", "shapeA", "stateB", "bodyB", "shapeB"}},
        // The second body, its motion state and its shape stay with the other world.
        Placement{"SecondInAnotherWorld", true, Place::AnotherWorld, Place::None,
                  Deletions({{"stateA", "bodyA", "shapeA"}, kBlock})},
        // No world deletes a constraint the builder kept out of it: the record does.
        Placement{"ConstraintOutsideTheWorld", true, Place::ModelWorld, Place::Outside,
                  Deletions({{"constraint", "stateA", "bodyA", "shapeA", "stateB", "bodyB", "shapeB"}, kBlock})},
        Placement{"ConstraintWithoutAWorld", false, Place::Outside, Place::Outside,
                  {"constraint", "stateA", "bodyA", "shapeA", "stateB", "bodyB", "shapeB"}},
        // A constraint on a body that another world holds stays with that world.
        Placement{"ConstraintInAnotherWorld", true, Place::AnotherWorld, Place::AnotherWorld,
                  Deletions({{"stateA", "bodyA", "shapeA"}, kBlock})}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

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
