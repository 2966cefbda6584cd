// The release of a model's physics: the rigid-body and joint records of the
// model and the Bullet world a physics builder made for it.
//
// The library builds no world and steps none; it only takes down what a
// builder left, in the one order Bullet allows: constraints leave the world
// before the bodies they join, each body leaves the world before it is
// deleted, and the world goes before the solver, broadphase, dispatcher and
// configuration it was made with. A record's body is the record's to delete,
// whether the builder put it into the world or not, and so is a record's
// constraint that the world does not hold; the world deletes only the
// objects no record owns. What another world holds is left to that world,
// with everything it still refers to. This is the only file that includes
// Bullet.
#include <btBulletDynamicsCommon.h>

#include "MdMemory.h"
#include "MdModel.h"

namespace MdLib {

namespace {

// Constraints from the last to the first: removing from the end keeps the
// indexes of the ones still to go.
void DeleteConstraints(btDiscreteDynamicsWorld* world) {
  for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = world->getConstraint(i);
    world->removeConstraint(constraint);
    delete constraint;
  }
}

bool InWorld(btDiscreteDynamicsWorld* world, const btRigidBody* body) {
  if (world == nullptr || !body->isInWorld()) return false;
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  return objects.findLinearSearch(const_cast<btRigidBody*>(body)) < objects.size();
}

bool InAnotherWorld(btDiscreteDynamicsWorld* world, const btRigidBody* body) {
  return body->isInWorld() && !InWorld(world, body);
}

bool HoldsConstraint(btDiscreteDynamicsWorld* world, const btTypedConstraint* constraint) {
  if (world == nullptr) return false;
  for (int i = 0; i < world->getNumConstraints(); ++i) {
    if (world->getConstraint(i) == constraint) return true;
  }
  return false;
}

// An owned record's constraint that the model's world does not hold: no
// world will delete it, so the record does. Bullet keeps no note of the
// world a constraint is in, so one that joins a body another world holds is
// taken to be that world's, like the body, and stays.
void DeleteJointConstraint(btDiscreteDynamicsWorld* world, ModelJoint& record) {
  btTypedConstraint* constraint = record.constraint;
  record.constraint = nullptr;
  if (constraint == nullptr || HoldsConstraint(world, constraint)) return;
  if (InAnotherWorld(world, &constraint->getRigidBodyA()) || InAnotherWorld(world, &constraint->getRigidBodyB())) {
    return;
  }
  delete constraint;
}

// An owned record's body (out of the model's world first, when in it) with
// its motion state, then its shape. A body in some other world stays, and
// its shape with it: that world still refers to the body, and the body to
// its shape, until the body goes.
void DeleteRecordObjects(btDiscreteDynamicsWorld* world, ModelRigidBody& record) {
  btRigidBody* body = record.body;
  if (body == nullptr || !InAnotherWorld(world, body)) {
    if (body != nullptr) {
      if (body->isInWorld()) world->removeRigidBody(body);
      delete body->getMotionState();
      delete body;
    }
    delete record.shape;
  }
  record.shape = nullptr;
  record.body = nullptr;
  record.motionState = nullptr;
}

}  // namespace

int ReleasePhysicsWorld(ModelPhysicsWorld* physics) {
  if (physics == nullptr || physics->world == nullptr) {
    return -1;
  }
  btDiscreteDynamicsWorld* world = physics->world;

  DeleteConstraints(world);

  // Then the collision objects, from the last to the first. A rigid body's
  // motion state is the builder's object handed to the world with the body.
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = objects[i];
    btRigidBody* body = btRigidBody::upcast(object);
    if (body != nullptr && body->getMotionState() != nullptr) {
      delete body->getMotionState();
      body->setMotionState(nullptr);
    }
    world->removeCollisionObject(object);
    delete object;
  }

  // The filter callback is only referred to by the broadphase's pair cache,
  // and the world is the one user of everything else: the filter goes
  // first, then the world, then what the world was made with, newest first.
  delete physics->filter;
  physics->filter = nullptr;
  delete physics->world;
  physics->world = nullptr;
  delete physics->solver;
  physics->solver = nullptr;
  delete physics->broadphase;
  physics->broadphase = nullptr;
  delete physics->dispatcher;
  physics->dispatcher = nullptr;
  delete physics->configuration;
  physics->configuration = nullptr;
  return 0;
}

int MV1ReleaseModelPhysics(Model* model) {
  if (model == nullptr) {
    return -1;
  }
  const ModelBase* base = model->base;
  const int rigidBodyCount = base != nullptr ? base->rigidBodyCount : 0;
  const int jointCount = base != nullptr ? base->jointCount : 0;

  // The constraints go before any body they join: the owned ones outside
  // the world (which needs the world's list to tell), then the world's.
  btDiscreteDynamicsWorld* world = model->physics != nullptr ? model->physics->world : nullptr;
  if (model->joints != nullptr) {
    for (int i = 0; i < jointCount; ++i) {
      ModelJoint& record = model->joints[i];
      if (!record.notOwned) {
        DeleteJointConstraint(world, record);
      }
    }
  }
  if (world != nullptr) {
    DeleteConstraints(world);
  }
  if (model->rigidBodies != nullptr) {
    for (int i = 0; i < rigidBodyCount; ++i) {
      ModelRigidBody& record = model->rigidBodies[i];
      if (!record.notOwned) {
        DeleteRecordObjects(world, record);
      }
    }
  }

  if (model->physics != nullptr) {
    ReleasePhysicsWorld(model->physics);
    MD_FREE(model->physics);
    model->physics = nullptr;
  }
  return 0;
}

}  // namespace MdLib
